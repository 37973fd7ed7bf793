#include "bench/screenshot/window_settle.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <optional>

namespace lumenfold::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The viewable child of the root window whose name is `title`. Without a window manager the
// program's top-level windows are the root's own children.
std::optional<Window> find_window(Display* display, const std::string& title) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return {};
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (!XFetchName(display, children[i], &name) || name == nullptr) continue;
        XWindowAttributes attributes{};
        if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        XFree(name);
    }
    if (children) XFree(children);
    return found;
}

} // namespace

Settled wait_until_settled(const std::string& display_name, const std::string& title, std::chrono::milliseconds quiet,
                           std::chrono::milliseconds limit) {
    Settled result;
    const auto start = Clock::now();
    const auto deadline = start + limit;
    auto done = [&] {
        result.waited_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return result;
    };
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return done();
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        return done();
    }
    std::optional<Window> window;
    while (!(window = find_window(display, title)) && Clock::now() < deadline) poll(nullptr, 0, 20);
    if (!window) {
        XCloseDisplay(display);
        return done();
    }
    const Damage damage = XDamageCreate(display, *window, XDamageReportNonEmpty);
    XFlush(display);
    auto last_draw = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now - last_draw >= quiet) {
            result.settled = true;
            break;
        }
        if (now >= deadline) break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == event_base + XDamageNotify) {
                // Taking the damage away makes the server report the next drawing again.
                XDamageSubtract(display, damage, None, None);
                ++result.draws;
                last_draw = Clock::now();
            }
        }
        const auto wake = std::min(last_draw + quiet, deadline);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (wait > 0) poll(&fd, 1, static_cast<int>(wait) + 1);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return done();
}

} // namespace lumenfold::bench
