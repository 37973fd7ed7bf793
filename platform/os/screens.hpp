#pragma once

#include "platform/os/pixels.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <vector>

namespace lumenfold::os {

using MonitorId = std::uint64_t;

// A monitor's current display mode: position of its top-left corner and size, physical pixels.
struct MonitorMode {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The display monitors of the desktop and capture of its pixels. Every answer may fail on its own.
class ScreenSystem {
public:
    virtual ~ScreenSystem() = default;
    // The monitors in the system's enumeration order.
    virtual Result<std::vector<MonitorId>> list() = 0;
    virtual Result<bool> is_primary(MonitorId id) = 0;
    virtual Result<MonitorMode> mode(MonitorId id) = 0;
    // Copies a rectangle of the desktop (physical pixels) into `into`, reshaped to width x height.
    virtual Status capture(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           os::BgrxImage& into) = 0;
};

} // namespace lumenfold::os
