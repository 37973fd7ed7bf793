#pragma once

#include "platform/shell/app.hpp"

namespace lumenfold::lib {

// The one handler of the program's page commands. Answers false for a name that is none of the
// eighteen (the shell then answers "Command … not found").
bool route_command(shell::App& app, shell::PageCall& call);

} // namespace lumenfold::lib
