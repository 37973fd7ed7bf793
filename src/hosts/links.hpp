#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

#include <string>

namespace lumenfold::hosts {

// Opens a web, mail or ntfy link with the system.
Result<shell::Json> open_external(shell::App& app, const std::string& url);
// Opens the private network's sign-in link, only when it is the coordination server's.
Result<shell::Json> open_network_login(shell::App& app, const std::string& url);

} // namespace lumenfold::hosts
