#pragma once

// The control switch, and the two page commands that depend on it most directly.

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "src/device/device.hpp"
#include "src/device/info.hpp"

#include <functional>

namespace lumenfold::device {

inline constexpr const char* DEVICE_CHANGED_EVENT = "lumenfold://device-changed";

// Whoever shows the control setting outside the pages (the tray), told of every switch; managed
// state, registered by it. The switch knows no more of it than this.
struct ControlShown {
    std::function<void(bool on)> switched;
};

// Switches computer control to `on`: stores it, saves device.json, logs "control switched ON" or
// "OFF" for "settings", tells every page and listener, then the ControlShown when there is one,
// and hides the banner when switching off. Every step runs even when `on`
// is the value already in force. Never fails.
void set_control(Device& device, shell::App& app, bool on);

// The page command: switches control off and answers null. Never fails.
Result<shell::Json> device_stop(shell::App& app);

} // namespace lumenfold::device
