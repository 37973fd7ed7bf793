#include "src/device/actions_input.hpp"

#include "src/device/actions_input_rules.hpp"
#include "src/device/dispatch_args.hpp"
#include "src/device/keys.hpp"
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
    auto x = require_number(args, x_name);
    if (!x) return fail(x.error());
    auto y = require_number(args, y_name);
    if (!y) return fail(y.error());
    return map_to_screen(env.device, args, *x, *y);
}

} // namespace

Result<std::unique_ptr<os::InputController>> open_input(os::InputSystem* input) {
    const std::string prefix = "Can't control the mouse and keyboard: ";
    if (input == nullptr) return fail(prefix + "no input facility on this computer");
    auto controller = input->open();
    if (!controller) return fail(prefix + controller.error());
    return std::move(*controller);
}

ActionResult action_key(const InputEnv& env, const Json& args) {
    auto combo = parse_keys(args);
    if (!combo) return fail(combo.error());
    auto controller = open_input(env.input);
    if (!controller) return fail(controller.error());
    auto& input = **controller;

    for (const os::Key& modifier : combo->modifiers) {
        if (auto pressed = input.key(modifier, os::Direction::Press); !pressed) return fail(pressed.error());
    }
    const Status clicked = input.key(combo->key, os::Direction::Click);
    // The modifiers go up whatever the click did; a failed release is left to the controller's
    // close, which releases every key still held.
    for (const os::Key& modifier : std::views::reverse(combo->modifiers))
        (void)input.key(modifier, os::Direction::Release);
    return done(clicked);
}

ActionResult action_move(const InputEnv& env, const Json& args) {
    auto point = mapped_point(env, args, "x", "y");
    if (!point) return fail(point.error());
    auto controller = open_input(env.input);
    if (!controller) return fail(controller.error());
    return done((*controller)->move_to(point->x, point->y));
}

ActionResult action_drag(const InputEnv& env, const Json& args) {
    auto start = mapped_point(env, args, "from_x", "from_y");
    if (!start) return fail(start.error());
    auto end = mapped_point(env, args, "to_x", "to_y");
    if (!end) return fail(end.error());
    auto controller = open_input(env.input);
    if (!controller) return fail(controller.error());
    auto& input = **controller;

    if (auto moved = input.move_to(start->x, start->y); !moved) return fail(moved.error());
    if (auto pressed = input.button(os::Button::Left, os::Direction::Press); !pressed)
        return fail(pressed.error());
    for (const DesktopPoint& step : drag_path(*start, *end)) {
        if (auto moved = input.move_to(step.x, step.y); !moved) return fail(moved.error());
        if (env.clock != nullptr) env.clock->sleep_for(std::chrono::milliseconds(12));
    }
    return done(input.button(os::Button::Left, os::Direction::Release));
}

ActionResult action_click(const InputEnv& env, const Json& args) {
    auto point = mapped_point(env, args, "x", "y");
    if (!point) return fail(point.error());
    const os::Button button = click_button(args);
    auto controller = open_input(env.input);
    if (!controller) return fail(controller.error());
    auto& input = **controller;

    if (auto moved = input.move_to(point->x, point->y); !moved) return fail(moved.error());
    const int count = click_count(args);
    for (int i = 0; i < count; ++i) {
        if (auto clicked = input.button(button, os::Direction::Click); !clicked) return fail(clicked.error());
    }
    return Json(nullptr);
}

ActionResult action_scroll(const InputEnv& env, const Json& args) {
    auto controller = open_input(env.input);
    if (!controller) return fail(controller.error());
    auto& input = **controller;

    const Json* x = argument(args, "x");
    const Json* y = argument(args, "y");
    if (x != nullptr && y != nullptr && x->is_number() && y->is_number()) {
        auto point = map_to_screen(env.device, args, x->get<double>(), y->get<double>());
        if (!point) return fail(point.error());
        if (auto moved = input.move_to(point->x, point->y); !moved) return fail(moved.error());
    }
    const Wheel wheel = scroll_wheel(args);
    return done(input.scroll(wheel.axis, wheel.units));
}

ActionResult action_type(const InputEnv& env, const Json& args) {
    auto text = require_text(args, "text");
    if (!text) return fail(text.error());
    auto controller = open_input(env.input);
    if (!controller) return fail(controller.error());
    if (text->empty()) return Json(nullptr);

    auto events = type_events(decode_utf8(*text));
    if (!events) return fail(events.error());
    return done((*controller)->send(*events));
}

} // namespace lumenfold::device
