#pragma once

#include <optional>

namespace lumenfold::os {

// How busy the kernel sees the machine.
struct LoadAverage {
    double one_minute = 0; // the one-minute load average
    unsigned runnable = 0; // threads runnable at this moment, the reader among them
};

// Reads /proc/loadavg; nothing when it cannot be read.
std::optional<LoadAverage> read_load_average();

} // namespace lumenfold::os
