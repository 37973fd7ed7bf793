/*
 * Implements TestWindow. The constructor opens its own X connection, creates an override-redirect
 * window that selects key, button and structure events, waits for it to map, focuses it, and then
 * starts a reader thread. After that, only the reader uses the connection until the destructor
 * stops and joins it. The reader appends key and button records under m_mutex, and keys() and
 * buttons() copy them out under the same lock. query_pointer uses a connection of its own, so it
 * never shares the reader's.
 */
#include "tests/integration/input/test_window.hpp"

#include "platform/linux/x11/keysyms.hpp"
#include "src/device/keys_text.hpp"

#include <poll.h>

namespace lumenfold::testing {

TestWindow::TestWindow(const std::string& display, int x, int y, unsigned width, unsigned height) {
    m_display = XOpenDisplay(display.c_str());
    // If the open fails, m_window stays 0, so ok() is false and no reader thread starts.
    if (m_display == nullptr) return;
    const int screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    // override_redirect keeps any window manager from moving or decorating the window, so it stays
    // exactly at (x,y).
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(m_display, RootWindow(m_display, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
    XMapRaised(m_display, window);
    // This blocks until the MapNotify for this window, which StructureNotifyMask selects, because
    // focus cannot be set on an unmapped window.
    for (XEvent event;;) {
        XNextEvent(m_display, &event);
        if (event.type == MapNotify && event.xmap.window == window) break;
    }
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    // m_window is set only after mapping and focusing, so ok() means the window is on screen.
    m_window = window;
    // The reader starts last; from here on it is the only user of m_display until the destructor.
    m_reader = std::thread([this] { read_events(); });
}

TestWindow::~TestWindow() {
    // The order is stop, join, then close, so the connection is never closed while the reader
    // still uses it.
    m_stop = true;
    if (m_reader.joinable()) m_reader.join();
    if (m_display != nullptr) XCloseDisplay(m_display);
}

void TestWindow::read_events() {
    pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
    while (!m_stop) {
        if (XPending(m_display) == 0) {
            (void)poll(&fd, 1, 10);
            continue;
        }
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type == KeyPress || event.type == KeyRelease) {
            // As applications do: the cached mapping, refreshed on MappingNotify above.
            const KeySym plain = XLookupKeysym(&event.xkey, 0);
            char buffer[16];
            KeySym typed = NoSymbol;
            // XLookupString applies the event's modifier state, so typed holds the shifted symbol
            // where there is one.
            XLookupString(&event.xkey, buffer, sizeof buffer, &typed, nullptr);
            std::lock_guard lock(m_mutex);
            m_keys.push_back({event.type == KeyPress, plain, typed, event.xkey.state});
        } else if (event.type == ButtonPress || event.type == ButtonRelease) {
            std::lock_guard lock(m_mutex);
            m_buttons.push_back(
                {event.type == ButtonPress, event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root});
        }
    }
}

std::vector<SeenKey> TestWindow::keys() const {
    std::lock_guard lock(m_mutex);
    return m_keys;
}

std::vector<SeenButton> TestWindow::buttons() const {
    std::lock_guard lock(m_mutex);
    return m_buttons;
}

std::string TestWindow::typed_text() const {
    std::string text;
    for (const SeenKey& key : keys()) {
        // Only presses count, and keysyms with no character are skipped.
        if (!key.down) continue;
        if (auto c = x11::keysym_character(key.typed)) device::append_utf8(text, *c);
    }
    return text;
}

bool TestWindow::query_pointer(const std::string& display, int& x, int& y) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    // XQueryPointer answers False when the pointer is on another screen of the display.
    const bool found = XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    XCloseDisplay(d);
    return found;
}

} // namespace lumenfold::testing
