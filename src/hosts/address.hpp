#pragma once

#include "platform/result.hpp"
#include "platform/text/url/url.hpp"

#include <string_view>

namespace lumenfold::hosts {

// Which addresses may become the chosen host: any https address, plain http only on this
// computer. Answers the address reduced to its origin (root path), or one of the messages
// "That isn't a web address", "Use https:// for a host on another machine",
// "Use an http:// or https:// address".
Result<text::Url> check_host_address(std::string_view text);

} // namespace lumenfold::hosts
