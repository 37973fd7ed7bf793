#include "src/device/actions/input.hpp"

#include "src/device/actions/input_keys.hpp"
#include "src/device/actions/input_rules.hpp"
#include "src/device/dispatch_args.hpp"
#include "src/device/keys_text.hpp"
#include "src/device/map_to_screen.hpp"

#include <chrono>
#include <ranges>

namespace lumenfold::device {

namespace {

using Json = nlohmann::json;

ActionResult done(const Status& status) {
    if (!status) return fail(status.error());
    return Json(nullptr);
}

// Reads the pair of numbers named `x_name`, `y_name` in that order and maps them.
Result<DesktopPoint> mapped_point(const InputEnv& env, const Json& args, std::string_view x_name,
                                  std::string_view y_name) {
    const double x = LF_TRY(require_number(args, x_name));
    const double y = LF_TRY(require_number(args, y_name));
    return map_to_screen(env.device, args, x, y);
}

} // namespace

Result<std::unique_ptr<os::InputController>> open_input(os::InputSystem* input) {
    const std::string prefix = "Can't control the mouse and keyboard: ";
    if (input == nullptr) return fail(prefix + "no input facility on this computer");
    return LF_TRY_PREFIXED(prefix, input->open());
}

ActionResult action_key(const InputEnv& env, const Json& args) {
    const auto combo = LF_TRY(parse_keys(args));
    const auto controller = LF_TRY(open_input(env.input));
    auto& input = *controller;

    for (const os::Key& modifier : combo.modifiers) LF_TRY(input.key(modifier, os::Direction::Press));
    const Status clicked = input.key(combo.key, os::Direction::Click);
    // The modifiers go up whatever the click did; a failed release is left to the controller's
    // close, which releases every key still held.
    for (const os::Key& modifier : std::views::reverse(combo.modifiers))
        (void)input.key(modifier, os::Direction::Release);
    return done(clicked);
}

ActionResult action_move(const InputEnv& env, const Json& args) {
    const DesktopPoint point = LF_TRY(mapped_point(env, args, "x", "y"));
    const auto controller = LF_TRY(open_input(env.input));
    return done(controller->move_to(point.x, point.y));
}

ActionResult action_drag(const InputEnv& env, const Json& args) {
    const DesktopPoint start = LF_TRY(mapped_point(env, args, "from_x", "from_y"));
    const DesktopPoint end = LF_TRY(mapped_point(env, args, "to_x", "to_y"));
    const auto controller = LF_TRY(open_input(env.input));
    auto& input = *controller;

    LF_TRY(input.move_to(start.x, start.y));
    LF_TRY(input.button(os::Button::Left, os::Direction::Press));
    for (const DesktopPoint& step : drag_path(start, end)) {
        LF_TRY(input.move_to(step.x, step.y));
        if (env.clock != nullptr) env.clock->sleep_for(std::chrono::milliseconds(12));
    }
    return done(input.button(os::Button::Left, os::Direction::Release));
}

ActionResult action_click(const InputEnv& env, const Json& args) {
    const DesktopPoint point = LF_TRY(mapped_point(env, args, "x", "y"));
    const os::Button button = click_button(args);
    const auto controller = LF_TRY(open_input(env.input));
    auto& input = *controller;

    LF_TRY(input.move_to(point.x, point.y));
    const int count = click_count(args);
    for (int i = 0; i < count; ++i) LF_TRY(input.button(button, os::Direction::Click));
    return Json(nullptr);
}

ActionResult action_scroll(const InputEnv& env, const Json& args) {
    const auto controller = LF_TRY(open_input(env.input));
    auto& input = *controller;

    const Json* x = argument(args, "x");
    const Json* y = argument(args, "y");
    if (x != nullptr && y != nullptr && x->is_number() && y->is_number()) {
        const DesktopPoint point = LF_TRY(map_to_screen(env.device, args, x->get<double>(), y->get<double>()));
        LF_TRY(input.move_to(point.x, point.y));
    }
    const Wheel wheel = scroll_wheel(args);
    return done(input.scroll(wheel.axis, wheel.units));
}

ActionResult action_type(const InputEnv& env, const Json& args) {
    const std::string text = LF_TRY(require_text(args, "text"));
    const auto controller = LF_TRY(open_input(env.input));
    if (text.empty()) return Json(nullptr);

    const auto events = LF_TRY(type_events(decode_utf8(text), env.input->tab_and_line_feed_typing()));
    return done(controller->send(events));
}

} // namespace lumenfold::device
