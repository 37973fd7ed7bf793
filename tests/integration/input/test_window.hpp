#pragma once

// A plain X client window that records the key and button events it receives, as the program's
// users' applications would: a reader thread takes each event as it arrives and looks its key
// code up with XLookupString in Xlib's cached mapping, refreshed when it handles MappingNotify.

#include <gtest/gtest.h>

#include "platform/linux/x11/xlib.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumenfold::testing {

struct SeenKey {
    bool down = true;
    KeySym keysym = NoSymbol; // the key code's unshifted keysym when the event was read
    KeySym typed = NoSymbol;  // the keysym XLookupString gave with the event's state
    unsigned state = 0;       // modifier mask at the event
};

struct SeenButton {
    bool down = true;
    unsigned button = 0;
    int x = 0; // root position
    int y = 0;
};

class TestWindow {
public:
    // Opens a connection to `display`, maps a window at root position (x, y) and gives it the
    // keyboard focus.
    TestWindow(const std::string& display, int x, int y, unsigned width, unsigned height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool ok() const { return m_window != 0; }

    std::vector<SeenKey> keys() const;
    std::vector<SeenButton> buttons() const;
    // The characters typed by the key presses seen so far, as UTF-8.
    std::string typed_text() const;

    // Waits (up to `limit`) until `done` holds for what was seen; answers whether it did.
    template <class Done>
    bool wait_for(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (done(*this)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done(*this);
    }

    // The pointer's root position, read through a connection of its own.
    static bool query_pointer(const std::string& display, int& x, int& y);

private:
    void read_events();

    Display* m_display = nullptr;
    Window m_window = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<SeenKey> m_keys;
    std::vector<SeenButton> m_buttons;
};

} // namespace lumenfold::testing
