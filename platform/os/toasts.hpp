#pragma once

#include "platform/result.hpp"

#include <functional>
#include <string>

namespace lumenfold::os {

// One desktop notification. Title and body are plain text: a backend whose notification service
// reads markup escapes them.
struct Toast {
    std::string app_name;      // the sender shown by the service
    std::string desktop_entry; // the application's desktop-entry name, for the service's icon and grouping
    std::string title;
    std::string body;
};

// The desktop's notification service.
class Toasts {
public:
    virtual ~Toasts() = default;
    // Hands `toast` to the service, with the service's default duration, and returns without
    // waiting for it. `done` runs once, on some thread (at once, on the calling thread, when the
    // backend knows the outcome right away): when the service has taken the toast, or with the
    // failure's text when it refused it, could not be reached or did not answer within the
    // backend's deadline. `on_click` runs on some thread each time the user clicks the toast, for
    // as long as the service may still report a click on it; it is released once the toast is
    // closed (or once showing failed).
    virtual void show(const Toast& toast, std::function<void()> on_click, std::function<void(Status)> done) = 0;
    // `lost` is called, on some thread, when the connection to the notification service's bus
    // is gone for good: no toast can be shown from then on.
    virtual void on_connection_lost(std::function<void(const std::string& reason)> lost) { (void)lost; }
};

} // namespace lumenfold::os
