#include "platform/linux/x11/x_display.hpp"

#include <mutex>
#include <set>
#include <string>

namespace lumenfold::x11 {

// Xlib's callback for every X error of the process (declared as the trap's friend).
int handle_x_error(Display* display, XErrorEvent* error);

namespace {

thread_local ErrorTrap* t_trap = nullptr;

// The displays opened through open_display(). An error on one of them that no trap catches is
// dropped: the call that caused it has already reported its own failure or does not care.
std::mutex g_displays_lock;
std::set<Display*> g_displays;

std::mutex g_handler_lock;

// Connections are opened and closed one at a time: the input system closes them on a thread of
// its own while actions open theirs, and setting a connection up or tearing it down touches the
// library's process-wide state (extensions, locale, error handling).
std::mutex g_connecting;
XErrorHandler g_previous_handler = nullptr;

bool is_ours(Display* display) {
    std::lock_guard lock(g_displays_lock);
    return g_displays.contains(display);
}

std::string describe(Display* display, const XErrorEvent& error) {
    char text[256] = {};
    XGetErrorText(display, error.error_code, text, sizeof text);
    return std::string(text) + " in request " + std::to_string(error.request_code) + "." +
           std::to_string(error.minor_code);
}

// XSetErrorHandler is process-wide, and GDK installs its own when it opens its display. Ours is
// put in front of whatever is current each time a trap is set, so it still works when GDK (or
// anything else) replaced it after our first use, and the replaced handler keeps receiving the
// errors of its own displays.
void install_handler() {
    std::lock_guard lock(g_handler_lock);
    XErrorHandler current = XSetErrorHandler(handle_x_error);
    if (current != handle_x_error) g_previous_handler = current;
}

} // namespace

int handle_x_error(Display* display, XErrorEvent* error) {
    for (ErrorTrap* trap = t_trap; trap; trap = trap->m_outer) {
        if (trap->m_display == display) {
            if (!trap->m_error) trap->m_error = describe(display, *error);
            return 0;
        }
    }
    if (is_ours(display)) return 0;
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_handler_lock);
        previous = g_previous_handler;
    }
    return previous ? previous(display, error) : 0;
}

void DisplayCloser::operator()(Display* display) const {
    if (!display) return;
    // Forgotten only once closed, and before another connection can get its address.
    std::lock_guard one(g_connecting);
    XCloseDisplay(display);
    std::lock_guard lock(g_displays_lock);
    g_displays.erase(display);
}

Result<DisplayPtr> open_display(const std::string& name) {
    // Since libX11 1.8 this already happened when the library was loaded; on older ones it must
    // come before the first connection of the process, or connections used from several threads
    // corrupt each other.
    static std::once_flag threads_once;
    std::call_once(threads_once, [] { XInitThreads(); });

    Display* display = nullptr;
    {
        std::lock_guard one(g_connecting);
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display) {
            std::lock_guard lock(g_displays_lock);
            g_displays.insert(display);
        }
    }
    if (!display) {
        const char* shown = XDisplayName(name.empty() ? nullptr : name.c_str());
        if (!shown || !*shown) return fail("could not open the X display (DISPLAY is not set)");
        return fail(std::string("could not open the X display \"") + shown + "\"");
    }
    install_handler();
    return DisplayPtr(display);
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display), m_outer(t_trap) {
    install_handler();
    t_trap = this;
}

// Errors of requests still in flight when the trap ends reach the handler later and are dropped
// there, because the display is ours; no round trip is spent on them here.
ErrorTrap::~ErrorTrap() { t_trap = m_outer; }

std::optional<std::string> ErrorTrap::sync() {
    XSync(m_display, False);
    return take();
}

std::optional<std::string> ErrorTrap::take() {
    std::optional<std::string> error = std::move(m_error);
    m_error.reset();
    return error;
}

} // namespace lumenfold::x11
