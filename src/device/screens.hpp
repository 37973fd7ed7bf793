#pragma once

// The screen order: the monitors in the system's enumeration order, the primary one first.

#include "platform/os/screens.hpp"

#include <algorithm>
#include <vector>

namespace lumenfold::device {

// Moves the entries for which `is_primary` holds to the front, keeping the order within both
// groups (a stable sort by "primary first").
template <class T, class IsPrimary>
void order_primary_first(std::vector<T>& entries, IsPrimary is_primary) {
    std::stable_partition(entries.begin(), entries.end(), is_primary);
}

// Puts `monitors` into the screen order, asking the system once per monitor whether it is the
// primary one; a failed query counts as not primary.
std::vector<os::MonitorId> sort_screens(std::vector<os::MonitorId> monitors, os::ScreenSystem& screens);

} // namespace lumenfold::device
