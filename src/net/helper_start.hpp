#pragma once

#include "platform/os/system.hpp"
#include "platform/shell/app.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::net {

// The helper's name on the network, from the computer's name: lower-cased, every run of
// characters other than ASCII letters and digits one "-", none at either end, then "-app".
std::string node_name_from(std::string_view computer_name);
// The computer's name as the helper is told it: COMPUTERNAME, else HOSTNAME, else the kernel's
// host name, else "device".
std::string computer_name(os::Environment& env);

// The helper's nine arguments.
std::vector<std::string> helper_arguments(std::string_view node_name, const std::filesystem::path& state_dir);

// Finds, reuses or starts the network helper; every outcome is recorded in the network status
// and published. Never fails. When a helper was started, its reader thread runs on.
void start_network_helper(shell::App& app);

// The exit handling: ends the helper that this run started, if any, and waits for it. A helper
// that was reused is not ours and keeps running.
void stop_started_helper(shell::App& app);

} // namespace lumenfold::net
