#pragma once

// The control switch, and the two page commands that depend on it most directly.

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "src/device/device.hpp"
#include "src/device/info.hpp"

namespace lumenfold::device {

inline constexpr const char* DEVICE_CHANGED_EVENT = "lumenfold://device-changed";

// Switches computer control to `on`: stores it, saves device.json, logs "control switched ON" or
// "OFF" for "settings", tells every page and listener, updates the tray's check item and tooltip
// when there is a tray, and hides the banner when switching off. Every step runs even when `on`
// is the value already in force. Never fails.
void set_control(Device& device, shell::App& app, bool on);

// The page command: switches control off and answers null. Never fails.
Result<shell::Json> device_stop(shell::App& app);

} // namespace lumenfold::device
