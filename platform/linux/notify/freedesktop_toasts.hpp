#pragma once

// Toasts on the session's notification service (org.freedesktop.Notifications), spoken to over
// GDBus without ever waiting for it. Every call to the service, every answer and every report of
// a toast is made or handled on the default main context (the GTK main loop), which alone holds
// the toasts' state; other threads only post to it.

#include "platform/os/toasts.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

namespace lumenfold::linux_notify {

class FreedesktopToasts final : public os::Toasts {
public:
    // How long a call to the service may go unanswered before its toast counts as failed; the
    // D-Bus default is 25 s.
    static constexpr std::chrono::milliseconds DEADLINE{10'000};

    // Touches nothing of the bus: the first toast does, on the main context, so a missing or hung
    // service never holds the start or the main loop.
    explicit FreedesktopToasts(std::chrono::milliseconds deadline = DEADLINE);
    // What is still out (a call, the bus being reached) keeps the state it needs until it ends;
    // a report that comes later finds nothing.
    ~FreedesktopToasts() override;
    FreedesktopToasts(const FreedesktopToasts&) = delete;
    FreedesktopToasts& operator=(const FreedesktopToasts&) = delete;

    // Any thread. `done` and `on_click` run on the main context.
    void show(const os::Toast& toast, std::function<void()> on_click, std::function<void(Status)> done) override;
    // The session bus's connection closing ends nothing here (GDBus would end the process).
    void on_connection_lost(std::function<void(const std::string& reason)> lost) override;

    // Any thread: toasts whose Notify call is out, or which the service has taken and not yet
    // closed (nor left the bus).
    std::size_t live() const;

    struct Service;

private:
    std::shared_ptr<Service> m_service;
};

} // namespace lumenfold::linux_notify
