#include "src/device/map_to_screen.hpp"

#include <cmath>
#include <limits>
#include <mutex>

namespace lumenfold::device {

std::uint64_t screen_argument(const nlohmann::json& args) {
    if (!args.is_object()) return 0;
    const auto it = args.find("screen");
    if (it == args.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value >= 0 ? static_cast<std::uint64_t>(value) : 0;
    }
    return 0;
}

std::int32_t round_to_i32(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

Result<DesktopPoint> map_to_screen(const Device& device, const nlohmann::json& args, double x, double y) {
    const std::uint64_t screen = screen_argument(args);
    std::lock_guard lock(device.frames_mutex);
    for (const ScreenFrame& frame : device.frames) {
        if (frame.index != screen) continue;
        return DesktopPoint{
            round_to_i32((x * frame.scale + frame.origin_x) / frame.divisor),
            round_to_i32((y * frame.scale + frame.origin_y) / frame.divisor),
        };
    }
    return fail("Take a screenshot first, so coordinates can be matched to the screen");
}

} // namespace lumenfold::device
