#pragma once

#include "platform/result.hpp"

#include "platform/linux/x11/xlib.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumenfold::testing {

// What the test window saw of one input event.
struct SeenEvent {
    int type = 0;        // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
    unsigned detail = 0; // key code or button number
    KeySym keysym = 0;   // for keys: as XLookupString gave it when the event was handled
    unsigned state = 0;  // modifier and button state before the event
    int x_root = 0;
    int y_root = 0;
    std::optional<char32_t> character; // for key presses that type a character
};

// A plain Xlib window that takes the keyboard focus and records the input that reaches it. Its
// events are read on a thread of its own as they arrive, the way an application's main loop
// would, so that keysyms are looked up when the event is handled, with the keyboard mapping of
// that moment.
class TestWindow {
public:
    static lumenfold::Result<std::unique_ptr<TestWindow>> open(const std::string& display, int x, int y, unsigned width,
                                                               unsigned height);
    ~TestWindow();

    // Waits (up to 10 s) until `done` holds for the events seen so far; answers them.
    std::vector<SeenEvent> wait_for(const std::function<bool(const std::vector<SeenEvent>&)>& done);
    // Waits until the window has handled everything the server sent it up to now.
    std::vector<SeenEvent> settle();
    void clear();

    // Fills a rectangle of the window (window coordinates) with a colour 0xRRGGBB.
    void fill(int x, int y, unsigned width, unsigned height, std::uint32_t rgb);
    Window id() const { return m_window; }

private:
    TestWindow() = default;
    void run();

    Display* m_events = nullptr;  // owned by the reader thread once it runs
    Display* m_drawing = nullptr; // the test thread's
    Window m_window = 0;
    Atom m_marker = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    std::mutex m_lock;
    std::vector<SeenEvent> m_seen;
    std::uint64_t m_markers_seen = 0;
    std::uint64_t m_markers_sent = 0;
};

// The characters of the key presses among `events`, as UTF-32.
std::u32string typed_text(const std::vector<SeenEvent>& events);

} // namespace lumenfold::testing
