#pragma once

// An input facility that writes down every operation in order, as text, and can be told to fail
// one of them, so the tests see exactly what an action sent and where it stopped.

#include "platform/os/input.hpp"
#include "platform/os/system.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::device::testing {

inline std::string key_name(const os::Key& key) {
    if (key.kind == os::Key::Kind::Character) {
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(key.character));
        return text;
    }
    static const char* const names[] = {
        "Control", "Shift",    "Alt", "Meta",   "Up",    "Down",      "Left",   "Right",  "Home", "End",
        "PageUp",  "PageDown", "Tab", "Return", "Space", "Backspace", "Delete", "Escape", "F1",   "F2",
        "F3",      "F4",       "F5",  "F6",     "F7",    "F8",        "F9",     "F10",    "F11",  "F12"};
    return names[static_cast<int>(key.named)];
}

inline std::string direction_name(os::Direction d) {
    return d == os::Direction::Press ? "press" : d == os::Direction::Release ? "release" : "click";
}

inline std::string button_name(os::Button b) {
    return b == os::Button::Left ? "left" : b == os::Button::Middle ? "middle" : "right";
}

struct InputLog {
    std::vector<std::string> ops;
    std::optional<std::string> fail_on; // the operation text that fails, once seen
    std::optional<std::string> open_error;
    int opened = 0;
    int closed = 0;
};

class RecordingController : public os::InputController {
public:
    explicit RecordingController(InputLog& log) : m_log(log) {}
    ~RecordingController() override {
        ++m_log.closed;
        m_log.ops.push_back("close");
    }

    Status key(os::Key key, os::Direction direction) override {
        return record("key " + direction_name(direction) + " " + key_name(key));
    }
    Status move_to(std::int32_t x, std::int32_t y) override {
        return record("move " + std::to_string(x) + "," + std::to_string(y));
    }
    Status button(os::Button button, os::Direction direction) override {
        return record("button " + direction_name(direction) + " " + button_name(button));
    }
    Status scroll(os::Axis axis, std::int32_t units) override {
        return record(std::string("scroll ") + (axis == os::Axis::Vertical ? "vertical " : "horizontal ") +
                      std::to_string(units));
    }
    Status send(std::span<const os::KeyEvent> events) override {
        std::string text = "send";
        for (const auto& e : events) text += std::string(" ") + (e.down ? "+" : "-") + key_name(e.key);
        return record(text);
    }

private:
    Status record(std::string op) {
        m_log.ops.push_back(op);
        if (m_log.fail_on && *m_log.fail_on == op) return fail("refused: " + op);
        return {};
    }
    InputLog& m_log;
};

class RecordingInput : public os::InputSystem {
public:
    Result<std::unique_ptr<os::InputController>> open() override {
        if (log.open_error) return fail(*log.open_error);
        ++log.opened;
        log.ops.push_back("open");
        return std::unique_ptr<os::InputController>(std::make_unique<RecordingController>(log));
    }
    os::ControlCharacterTyping tab_and_line_feed_typing() const override { return typing; }
    InputLog log;
    os::ControlCharacterTyping typing = os::ControlCharacterTyping::KeyOnly;
};

// A clock that only counts the waits asked of it.
class WaitCountingClock : public os::Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() override { return now; }
    std::uint64_t unix_seconds() override { return 0; }
    void sleep_for(std::chrono::milliseconds duration) override {
        waits.push_back(duration);
        if (log != nullptr) log->ops.push_back("wait " + std::to_string(duration.count()));
        now += duration;
    }
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;
    InputLog* log = nullptr; // when set, the waits are written between the input operations
};

} // namespace lumenfold::device::testing
