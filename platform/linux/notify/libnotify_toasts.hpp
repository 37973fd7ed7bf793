#pragma once

// Toasts through libnotify, on the session's notification service (org.freedesktop.Notifications).

#include "platform/os/toasts.hpp"

#include <cstddef>

namespace lumenfold::linux_notify {

class LibnotifyToasts final : public os::Toasts {
public:
    // Touches neither libnotify nor the bus: the first toast does, on its own thread, so a missing
    // or hung service never holds the start or the main loop.
    LibnotifyToasts() = default;

    // The service's click and close reports arrive on the default main context (the GTK main
    // loop), where `on_click` then runs.
    Status show(const os::Toast& toast, std::function<void()> on_click) override;
    // The session bus's connection closing ends nothing here (GDBus would end the process).
    void on_connection_lost(std::function<void(const std::string& reason)> lost) override;
};

// Notification objects not yet finalised: shown and not yet closed by the service, or being built.
std::size_t live_toasts();

} // namespace lumenfold::linux_notify
