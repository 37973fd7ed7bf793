#include "src/lib/app.hpp"

#include "platform/os/atomic_file.hpp"
#include "platform/os/fatal.hpp"
#include "src/device/actions/screenshot.hpp"
#include "src/device/device_action.hpp"
#include "src/device/device_store.hpp"
#include "src/hosts/hosts_setup.hpp"
#include "src/indicator/indicator.hpp"
#include "src/net/helper_start.hpp"
#include "src/net/network.hpp"
#include "src/tray/tray.hpp"
#include "src/window/main_window.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace lumenfold::lib {

bool started_hidden(const std::vector<std::string>& args) {
    return std::ranges::find(args, std::string("--autostart")) != args.end();
}

void start_watchdog_thread(shell::App& app) {
    try {
        std::thread([&app] {
            indicator::indicator_watchdog_thread(app, [&app] { return device::last_action_began(app); });
        }).detach();
    } catch (const std::system_error&) {
        os::fatal_stop("failed to spawn thread");
    }
}

Status setup_app(shell::App& app) { return setup_app(app, start_watchdog_thread); }

namespace {

// Writes that a kill cut short leave their temporary files beside the settings and in Downloads;
// nothing of this run writes yet, so every one whose process is gone can go.
void remove_stale_temporaries(shell::App& app) {
    if (auto data = app.app_data_dir()) os::remove_stale_temporaries(*data);
    if (os::Folders* folders = app.os().folders; folders != nullptr)
        if (auto downloads = folders->downloads()) os::remove_stale_temporaries(*downloads);
}

} // namespace

Status setup_app(shell::App& app, const std::function<void(shell::App&)>& start_watchdog) {
    remove_stale_temporaries(app);

    // 1. Device state, registered before anything that could look it up can run.
    auto device = device::load_device(app);
    if (!device) os::fatal_stop(device.error());
    app.manage(*device);

    // 2. The banner watchdog runs until the process ends.
    start_watchdog(app);

    // 3. Network state, registered empty before the helper's start can look it up.
    app.manage(std::make_shared<net::Network>());
    net::start_network_helper(app);

    // 4. Host state; the chosen host holds its grant before its page first loads.
    const auto accepted = hosts::setup_hosts(app);

    // 5. Started at login: the window starts hidden.
    const bool visible = !started_hidden(app.args());

    // 6. Main window.
    LF_TRY(window::build_main_window(app, accepted, visible));

    // Control already on from the last run: the first screenshot should find everything warm.
    if ((*device)->enabled()) device::prepare_screenshots(app);

    // 7. Tray; the start goes on without one.
    if (auto tray = tray::build_tray(app); !tray)
        app.log(shell::Level::Error, "lumenfold_lib", "[tray] could not create the tray icon: " + tray.error());

    // 8. Start line.
    const auto& package = app.context().package;
    app.log(shell::Level::Info, "lumenfold_lib",
            "[app] " + package.name + " " + package.version.to_string() + " started");
    return {};
}

} // namespace lumenfold::lib
