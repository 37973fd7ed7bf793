#pragma once

// The pure rules of the input actions: the drag's path, the scroll's amount and wheel, the
// click's button and count, and the key events of a typed text.

#include "platform/os/input.hpp"
#include "platform/result.hpp"
#include "src/device/map_to_screen.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumenfold::device {

inline constexpr int DRAG_STEPS = 12;

// The twelve positions a drag passes through after its start: start + (end - start) * i / 12
// for i = 1..12, each quotient truncated toward zero. The last one is the end.
std::array<DesktopPoint, DRAG_STEPS> drag_path(DesktopPoint start, DesktopPoint end);

// `amount` when it is an integer JSON number within 64 bits, clamped to 1..30; otherwise 3.
std::int32_t scroll_amount(const nlohmann::json& args);

struct Wheel {
    os::Axis axis = os::Axis::Vertical;
    std::int32_t units = 0; // 120 a step; positive is up or right
    friend bool operator==(const Wheel&, const Wheel&) = default;
};

// The wheel event of a scroll: `direction` "up", "left" or "right" exactly, anything else down.
Wheel scroll_wheel(const nlohmann::json& args);

// `button` "middle" or "right" exactly; anything else is the left button.
os::Button click_button(const nlohmann::json& args);

// 2 when `double` is the JSON value true, otherwise 1.
int click_count(const nlohmann::json& args);

// The key events that type `text`, built whole before anything is sent: a down/up pair per
// character, except that a tab is a click of Tab and a line feed a click of Return, each followed
// by the character's own pair only where `typing` asks for it. A NUL character fails with
// "you tried to simulate invalid input: (the text contained a null byte)".
Result<std::vector<os::KeyEvent>> type_events(std::u32string_view text, os::ControlCharacterTyping typing);

} // namespace lumenfold::device
