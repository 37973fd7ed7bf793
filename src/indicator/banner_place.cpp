#include "src/indicator/banner_place.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumenfold::indicator {

namespace {

constexpr auto I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr auto I32_MAX = std::numeric_limits<std::int32_t>::max();

// The sum of two 32-bit positions, kept at the ends of the range rather than wrapped to the
// other side of the desktop.
std::int32_t add_i32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, I32_MIN, I32_MAX));
}

} // namespace

std::int32_t truncate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    if (whole >= static_cast<double>(I32_MAX)) return I32_MAX;
    if (whole <= static_cast<double>(I32_MIN)) return I32_MIN;
    return static_cast<std::int32_t>(whole);
}

PhysicalPoint banner_position(const shell::Monitor& monitor) {
    const double width = static_cast<double>(monitor.width);
    const double scale = monitor.scale;
    return PhysicalPoint{
        add_i32(monitor.x, truncate_to_i32((width - BANNER_WIDTH * scale) * 0.5)),
        add_i32(monitor.y, truncate_to_i32(BANNER_TOP_GAP * scale)),
    };
}

} // namespace lumenfold::indicator
