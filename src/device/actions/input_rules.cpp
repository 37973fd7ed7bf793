#include "src/device/actions/input_rules.hpp"

#include "src/device/dispatch_args.hpp"

#include <algorithm>
#include <limits>

namespace lumenfold::device {

std::array<DesktopPoint, DRAG_STEPS> drag_path(DesktopPoint start, DesktopPoint end) {
    // In 64 bits the difference of two 32-bit positions cannot overflow, and every intermediate
    // position lies between start and end, so it fits 32 bits again.
    const std::int64_t dx = std::int64_t{end.x} - start.x;
    const std::int64_t dy = std::int64_t{end.y} - start.y;
    std::array<DesktopPoint, DRAG_STEPS> path{};
    for (int i = 1; i <= DRAG_STEPS; ++i) {
        path[static_cast<std::size_t>(i - 1)] = DesktopPoint{
            static_cast<std::int32_t>(start.x + dx * i / DRAG_STEPS),
            static_cast<std::int32_t>(start.y + dy * i / DRAG_STEPS),
        };
    }
    return path;
}

std::int32_t scroll_amount(const nlohmann::json& args) {
    const nlohmann::json* value = argument(args, "amount");
    if (value == nullptr) return 3;
    std::int64_t amount = 0;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 3;
        amount = static_cast<std::int64_t>(u);
    } else if (value->is_number_integer()) {
        amount = value->get<std::int64_t>();
    } else {
        return 3;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, 1, 30));
}

Wheel scroll_wheel(const nlohmann::json& args) {
    const std::int32_t units = 120 * scroll_amount(args);
    const std::string direction = text_argument(args, "direction").value_or("down");
    if (direction == "up") return {os::Axis::Vertical, units};
    if (direction == "left") return {os::Axis::Horizontal, -units};
    if (direction == "right") return {os::Axis::Horizontal, units};
    return {os::Axis::Vertical, -units};
}

os::Button click_button(const nlohmann::json& args) {
    const auto button = text_argument(args, "button");
    if (button == "middle") return os::Button::Middle;
    if (button == "right") return os::Button::Right;
    return os::Button::Left;
}

int click_count(const nlohmann::json& args) {
    const nlohmann::json* value = argument(args, "double");
    return value != nullptr && value->is_boolean() && value->get<bool>() ? 2 : 1;
}

Result<std::vector<os::KeyEvent>> type_events(std::u32string_view text, os::ControlCharacterTyping typing) {
    std::vector<os::KeyEvent> events;
    events.reserve(text.size() * 2);
    const auto click = [&events](os::Key key) {
        events.push_back({key, true});
        events.push_back({key, false});
    };
    for (char32_t c : text) {
        if (c == 0) return fail("you tried to simulate invalid input: (the text contained a null byte)");
        const bool control = c == U'\t' || c == U'\n';
        if (control) click(os::Key::of(c == U'\t' ? os::NamedKey::Tab : os::NamedKey::Return));
        if (!control || typing == os::ControlCharacterTyping::KeyThenCharacter) click(os::Key::of(c));
    }
    return events;
}

} // namespace lumenfold::device
