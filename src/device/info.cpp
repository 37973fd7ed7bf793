#include "src/device/info.hpp"

#include "src/device/screens.hpp"

namespace lumenfold::device {

std::vector<ScreenInfo> describe_screens(os::ScreenSystem& screens) {
    auto monitors = screens.list();
    if (!monitors) return {};
    std::vector<ScreenInfo> entries;
    entries.reserve(monitors->size());
    for (os::MonitorId id : *monitors) {
        auto mode = screens.mode(id);
        if (!mode) return {};
        auto primary = screens.is_primary(id);
        entries.push_back({mode->width, mode->height, primary && *primary});
    }
    order_primary_first(entries, [](const ScreenInfo& entry) { return entry.primary; });
    return entries;
}

shell::Json device_description(const Saved& saved, const std::vector<ScreenInfo>& screens, std::string_view platform) {
    // shell::Json keeps object members sorted by key, which is the order the page receives.
    shell::Json list = shell::Json::array();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        list.push_back({{"index", static_cast<std::uint64_t>(i)},
                        {"width", screens[i].width},
                        {"height", screens[i].height},
                        {"primary", screens[i].primary}});
    }
    return shell::Json{{"id", saved.id},
                       {"name", saved.name},
                       {"platform", platform},
                       {"capabilities", {"screen", "input", "files", "clipboard", "shell"}},
                       {"screens", std::move(list)}};
}

Result<shell::Json> device_info(shell::App& app) {
    auto& device = app.get_state<Device>(DEVICE_TYPE_PATH);
    if (!device.enabled()) return shell::Json(nullptr);
    Saved copy;
    {
        std::lock_guard lock(device.saved_mutex);
        copy = device.saved;
    }
    // No lock is held while the screens are listed.
    std::vector<ScreenInfo> screens;
    if (os::ScreenSystem* system = app.os().screens) screens = describe_screens(*system);
    return device_description(copy, screens, app.backend().platform());
}

} // namespace lumenfold::device
