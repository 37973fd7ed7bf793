/*
 * Implements the test window. open makes two connections to the display, creates a focused
 * override-redirect window on the first and hands that connection to a reader thread, which turns
 * key, button and motion events into SeenEvent records under m_lock and counts marker messages.
 * The test thread uses only the second connection, for drawing and for sending markers. wait_for
 * and settle poll the shared list from the test thread; settle knows the reader has caught up once
 * it has counted the marker it just sent. The destructor stops and joins the reader before closing
 * either connection.
 */
#include "tests/integration/x11/test_window.hpp"

#include <poll.h>

namespace lumenfold::testing {

namespace {

// X's own rule for the keysyms that carry characters: Latin-1 keysyms are their code points,
// Unicode keysyms are 0x01000000 plus theirs; Tab, Return and the like give control characters.
std::optional<char32_t> keysym_to_ucs(KeySym keysym) {
    // These keysyms sit outside the Latin-1 range, so their characters cannot be taken from the
    // keysym value itself.
    switch (keysym) {
    case XK_Tab: return U'\t';
    case XK_Return: return U'\r';
    case XK_Linefeed: return U'\n';
    case XK_BackSpace: return U'\b';
    case XK_Escape: return U'\x1b';
    case XK_Delete: return U'\x7f';
    default: break;
    }
    // For example XK_eacute, 0xe9, gives U+00E9. Keysyms such as XK_Shift_L fall through to no
    // character.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return char32_t(keysym);
    // For example 0x010020ac gives U+20AC (€).
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) return char32_t(keysym - 0x01000000);
    return std::nullopt;
}

} // namespace

std::u32string typed_text(const std::vector<SeenEvent>& events) {
    std::u32string text;
    for (const SeenEvent& event : events) {
        // Releases never carry a character, so each click adds its character once.
        if (event.type == KeyPress && event.character) text += *event.character;
    }
    return text;
}

lumenfold::Result<std::unique_ptr<TestWindow>> TestWindow::open(const std::string& display, int x, int y,
                                                                unsigned width, unsigned height) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<TestWindow> window(new TestWindow());
    window->m_events = XOpenDisplay(display.c_str());
    window->m_drawing = XOpenDisplay(display.c_str());
    // On failure the returned pointer destroys the window: the reader was never started, and
    // whichever connection did open is closed.
    if (!window->m_events || !window->m_drawing)
        return lumenfold::fail("the test window could not connect to " + display);
    Display* d = window->m_events;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    // An override-redirect window is left alone by any window manager, so it stays where it was
    // placed, at the size it was given.
    attributes.override_redirect = True;
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    window->m_window = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    window->m_marker = XInternAtom(d, "LUMENFOLD_TEST_MARKER", False);
    XMapRaised(d, window->m_window);
    XEvent event;
    // Focus can only be given to a viewable window, so this waits for MapNotify before setting it.
    do {
        XWindowEvent(d, window->m_window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(d, window->m_window, RevertToParent, CurrentTime);
    // From here on the reader thread alone uses m_events, so everything this thread needs from
    // that connection is flushed and processed now.
    XSync(d, False);
    // The thread keeps a raw pointer to the window, which is safe only because the destructor
    // joins it first.
    window->m_reader = std::thread([w = window.get()] { w->run(); });
    return window;
}

TestWindow::~TestWindow() {
    // The reader waits at most 20 ms per pass, so it sees this flag within about that long.
    m_stop = true;
    if (m_reader.joinable()) m_reader.join();
    // Both connections close only after the join, so the reader never uses a closed display.
    if (m_drawing) XCloseDisplay(m_drawing);
    if (m_events) XCloseDisplay(m_events);
}

void TestWindow::run() {
    Display* d = m_events;
    while (!m_stop) {
        // XPending also flushes the output. Polling the socket with a 20 ms timeout lets the loop
        // recheck m_stop instead of blocking in XNextEvent.
        if (!XPending(d)) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(d, &event);
        // The controller rebinds spare key codes as it types; refreshing Xlib's copy of the map
        // here means later lookups see those new keysyms.
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        SeenEvent seen;
        seen.type = event.type;
        switch (event.type) {
        case KeyPress:
        case KeyRelease: {
            char buffer[16];
            KeySym keysym = NoSymbol;
            // The keysym is chosen from the event's state, so Shift or Caps Lock select the second
            // level; the text written to the buffer is not used.
            XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
            seen.detail = event.xkey.keycode;
            seen.keysym = keysym;
            seen.state = event.xkey.state;
            seen.x_root = event.xkey.x_root;
            seen.y_root = event.xkey.y_root;
            if (event.type == KeyPress) seen.character = keysym_to_ucs(keysym);
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            seen.detail = event.xbutton.button;
            seen.state = event.xbutton.state;
            seen.x_root = event.xbutton.x_root;
            seen.y_root = event.xbutton.y_root;
            break;
        case MotionNotify:
            seen.state = event.xmotion.state;
            seen.x_root = event.xmotion.x_root;
            seen.y_root = event.xmotion.y_root;
            break;
        case ClientMessage:
            // Markers are only counted for settle; other client messages are dropped.
            if (event.xclient.message_type == m_marker) {
                std::lock_guard lock(m_lock);
                ++m_markers_seen;
            }
            continue;
        // Map, configure and other events are not recorded.
        default: continue;
        }
        std::lock_guard lock(m_lock);
        m_seen.push_back(seen);
    }
}

std::vector<SeenEvent> TestWindow::wait_for(const std::function<bool(const std::vector<SeenEvent>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        {
            std::lock_guard lock(m_lock);
            // At the deadline the events are returned even if done does not hold, so callers must
            // check the result themselves. The list is copied while the lock is held.
            if (done(m_seen) || std::chrono::steady_clock::now() > deadline) return m_seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<SeenEvent> TestWindow::settle() {
    // A client message sent now reaches the window after every event the server generated
    // before it, so once it has been read, so has everything else.
    XEvent marker{};
    marker.xclient.type = ClientMessage;
    marker.xclient.window = m_window;
    marker.xclient.message_type = m_marker;
    marker.xclient.format = 32;
    // With no event mask the message goes to the client that created the window, which is the
    // reader's connection, so it queues behind that connection's earlier events.
    XSendEvent(m_drawing, m_window, False, NoEventMask, &marker);
    XSync(m_drawing, False);
    // This counter is touched only here, without the lock, so settle must not run on two threads
    // at once.
    const std::uint64_t wanted = ++m_markers_sent;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        {
            std::lock_guard lock(m_lock);
            // Greater-or-equal, because seeing a later marker means the earlier ones were seen
            // too.
            if (m_markers_seen >= wanted || std::chrono::steady_clock::now() > deadline) return m_seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TestWindow::clear() {
    // Settling first makes events still in flight land before the clear, not after it.
    settle();
    std::lock_guard lock(m_lock);
    m_seen.clear();
}

void TestWindow::fill(int x, int y, unsigned width, unsigned height, std::uint32_t rgb) {
    GC gc = XCreateGC(m_drawing, m_window, 0, nullptr);
    XSetForeground(m_drawing, gc, rgb);
    XFillRectangle(m_drawing, m_window, gc, x, y, width, height);
    XFreeGC(m_drawing, gc);
    // Synced so the paint has reached the server before a test captures the screen.
    XSync(m_drawing, False);
}

} // namespace lumenfold::testing
