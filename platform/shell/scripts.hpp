#pragma once

#include <string_view>

namespace lumenfold::shell {

// The shell's own script texts, compiled in from ui/.
std::string_view page_api_script(); // ui/page_api.js: the shell's page API (main world)
std::string_view relay_script();    // ui/relay.js: the isolated-world relay, with its key placeholder

} // namespace lumenfold::shell
