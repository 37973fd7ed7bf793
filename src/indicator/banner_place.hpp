#pragma once

// Where the banner goes on the primary monitor: centred, 12 logical pixels below its top edge.

#include "platform/shell/window.hpp"

#include <cstdint>

namespace lumenfold::indicator {

inline constexpr double BANNER_WIDTH = 420;
inline constexpr double BANNER_HEIGHT = 58;
inline constexpr double BANNER_TOP_GAP = 12;

struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// Drops the fraction (toward zero); NaN gives 0 and values beyond 32 bits the nearest end.
std::int32_t truncate_to_i32(double value);

// The banner's physical position on `monitor`:
// x = monitor x + T((width - 420 * scale) / 2), y = monitor y + T(12 * scale).
PhysicalPoint banner_position(const shell::Monitor& monitor);

} // namespace lumenfold::indicator
