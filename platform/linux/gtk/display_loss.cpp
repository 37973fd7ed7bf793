#include "platform/linux/x11/xlib.hpp"

#include "platform/linux/gtk/display_loss.hpp"

#include "platform/os/fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace lumenfold::gtk {
namespace {

std::mutex g_mutex; // guards g_lost
std::function<void(const std::string&)> g_lost;

int display_lost(Display* display) {
    static std::atomic<bool> once{false};
    if (once.exchange(true)) {
        // Another thread is ending the process; Xlib must not end it first.
        for (;;) ::pause();
    }
    std::function<void(const std::string&)> lost;
    {
        std::lock_guard lock(g_mutex);
        lost = g_lost;
    }
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    if (lost) lost(name != nullptr ? name : "");
    os::end_process(1);
}

} // namespace

void on_display_loss(std::function<void(const std::string& name)> lost) {
    {
        std::lock_guard lock(g_mutex);
        g_lost = std::move(lost);
    }
    XSetIOErrorHandler(display_lost);
}

} // namespace lumenfold::gtk
