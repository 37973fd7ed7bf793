#pragma once

// Turning a point of the last screenshot sent of a screen into a desktop position.

#include "platform/result.hpp"
#include "src/device/device.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace lumenfold::device {

struct DesktopPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const DesktopPoint&, const DesktopPoint&) = default;
};

// The screen that the arguments name: `screen` when it is a non-negative integer JSON number,
// otherwise 0 (a float such as 1.0, a negative number, a string or nothing).
std::uint64_t screen_argument(const nlohmann::json& args);

// Rounds to the nearest integer, halves away from zero, and fits it into 32 bits: NaN gives 0,
// values beyond the range give the nearest end.
std::int32_t round_to_i32(double value);

// Maps picture coordinates through the first recorded frame of the named screen. Fails with
// "Take a screenshot first, so coordinates can be matched to the screen" when there is none.
Result<DesktopPoint> map_to_screen(const Device& device, const nlohmann::json& args, double x, double y);

} // namespace lumenfold::device
