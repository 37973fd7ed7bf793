#pragma once

// The host parser: bracketed IPv6, opaque hosts of non-special URLs, and domains (IDNA, then
// IPv4 when the last label is a number).

#include "platform/result.hpp"

#include <string>
#include <string_view>

namespace lumenfold::text::url_detail {

// Parses a host and gives its serialisation ("example.com", "127.0.0.1", "[::1]", or the
// percent-encoded opaque host). is_opaque is true for non-special URLs.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

} // namespace lumenfold::text::url_detail
