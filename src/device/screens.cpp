#include "src/device/screens.hpp"

#include <utility>

namespace lumenfold::device {

std::vector<os::MonitorId> sort_screens(std::vector<os::MonitorId> monitors, os::ScreenSystem& screens) {
    if (monitors.size() < 2) return monitors;
    std::vector<std::pair<os::MonitorId, bool>> entries;
    entries.reserve(monitors.size());
    for (os::MonitorId id : monitors) {
        auto primary = screens.is_primary(id);
        entries.emplace_back(id, primary && *primary);
    }
    order_primary_first(entries, [](const auto& entry) { return entry.second; });
    for (std::size_t i = 0; i < entries.size(); ++i) monitors[i] = entries[i].first;
    return monitors;
}

} // namespace lumenfold::device
