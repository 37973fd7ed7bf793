#pragma once

// The action log: one line per admitted device action and per switch of control, written through
// the logger and appended to device-actions.log in the application log folder.

#include "platform/shell/app.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumenfold::device {

inline constexpr const char* ACTION_LOG_FILE_NAME = "device-actions.log";
inline constexpr const char* DEVICE_LOG_TARGET = "lumenfold_lib::device";

// The logger's message: "[device] " + who + ": " + summary.
std::string action_log_message(std::string_view who, std::string_view summary);

// The file's line: seconds since 1970, a blank, who, ": ", the summary and a line feed.
std::string action_log_line(std::uint64_t unix_seconds, std::string_view who, std::string_view summary);

// Logs the entry at Info, then appends its line with one write. Never fails: a lost line is
// dropped silently.
void log_device_action(shell::App& app, std::string_view who, std::string_view summary);

} // namespace lumenfold::device
