#pragma once

#include "platform/shell/app.hpp"

#include <optional>
#include <string>

namespace lumenfold::hosts {

// Reads hosts.json, registers the host state and grants the saved host when the address check
// accepts it. Answers the accepted address that the main window opens, or none.
std::optional<std::string> setup_hosts(shell::App& app);

} // namespace lumenfold::hosts
