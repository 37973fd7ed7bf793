#include "src/indicator/indicator.hpp"

#include "src/indicator/banner_place.hpp"
#include "src/indicator/banner_window.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace lumenfold::indicator {

namespace {

constexpr const char* TARGET = "lumenfold_lib::indicator";
constexpr auto CHECK_INTERVAL = std::chrono::seconds(2);
constexpr std::chrono::seconds IDLE_LIMIT{10};

// Whole seconds since the last action began, or nothing before the first action.
std::optional<std::chrono::seconds> since_last_action(shell::App& app, const LastActionStart& last_action) {
    const std::optional<std::chrono::steady_clock::time_point> started = last_action();
    if (!started) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(app.os().clock->monotonic_now() - *started);
}

// The requester of the last banner shown, until it is hidden: what the user sees, as far as this
// program made it. Only show_indicator and hide_indicator change it; every hide counts, so that a
// show that was overtaken by a hide does not record the banner as up.
struct BannerShown {
    std::mutex mutex;
    std::optional<std::string> requester;
    std::uint64_t hides = 0;
};

BannerShown& banner_shown(shell::App& app) { return app.get_or_make_state<BannerShown>(); }

std::uint64_t hides_so_far(BannerShown& shown) {
    std::lock_guard lock(shown.mutex);
    return shown.hides;
}

// The body of show_indicator, on the thread where windows live.
void show_banner(shell::App& app, const std::string& requester, const std::string& script, BannerShown& shown,
                 std::uint64_t hides) {
    std::shared_ptr<shell::Window> window = app.window(INDICATOR_LABEL);
    if (!window) {
        auto built = app.create_window(banner_window_options());
        if (built) {
            window = std::move(*built);
            // Placed once, when built: a banner that the user or the desktop moved stays there.
            if (auto monitor = window->primary_monitor(); monitor && monitor->has_value()) {
                const PhysicalPoint at = banner_position(**monitor);
                (void)window->set_position_physical(at.x, at.y);
            }
        } else if (window = app.window(INDICATOR_LABEL); !window) {
            // Another action may have built the banner between the look-up and the build: only
            // when there is still none did building really fail.
            if (app.log_enabled(shell::Level::Warn))
                app.log(shell::Level::Warn, TARGET, "[indicator] could not create the banner: " + built.error());
            return;
        }
    }
    (void)window->eval(script);
    if (!window->show()) return;
    std::lock_guard lock(shown.mutex);
    if (shown.hides == hides) shown.requester = requester;
}

} // namespace

bool indicator_up_for(shell::App& app, const std::string& requester) {
    {
        auto& shown = banner_shown(app);
        std::lock_guard lock(shown.mutex);
        if (shown.requester != requester) return false;
    }
    // A banner closed by other means is built anew by the next show.
    return app.window(INDICATOR_LABEL) != nullptr;
}

void show_indicator(shell::App& app, const std::string& requester) {
    const std::string script = requester_script(requester);
    auto& shown = banner_shown(app);
    const std::uint64_t hides = hides_so_far(shown);
    // The look-up, build, placement, hand-over and show are window requests; made in one turn of
    // the main loop, the action waits for the loop once instead of once per request, which on a
    // busy machine is what the first action's answer waited for.
    app.run_on_main([&] { show_banner(app, requester, script, shown, hides); });
}

void hide_indicator(shell::App& app) {
    // Forgotten first: an action that starts meanwhile shows the banner again before it runs.
    {
        auto& shown = banner_shown(app);
        std::lock_guard lock(shown.mutex);
        shown.requester.reset();
        ++shown.hides;
    }
    if (auto window = app.window(INDICATOR_LABEL)) (void)window->hide();
}

WatchOutcome indicator_check(shell::App& app, const LastActionStart& last_action) {
    const auto since = since_last_action(app, last_action);
    if (!since) return WatchOutcome::NoActionYet;
    if (*since < IDLE_LIMIT) return WatchOutcome::TooRecent;
    auto window = app.window(INDICATOR_LABEL);
    if (!window) return WatchOutcome::NoWindow;
    const auto visible = window->is_visible();
    if (!visible || !*visible) return WatchOutcome::NotVisible;
    // An action may have begun, and shown the banner, while the window was being asked; hiding
    // now would take its banner away at once.
    const auto again = since_last_action(app, last_action);
    if (again && *again < IDLE_LIMIT) return WatchOutcome::StartedAgain;
    hide_indicator(app);
    return WatchOutcome::Hidden;
}

void watch_indicator(shell::App& app, const LastActionStart& last_action) {
    for (;;) {
        app.os().clock->sleep_for(CHECK_INTERVAL);
        (void)indicator_check(app, last_action);
    }
}

void indicator_watchdog_thread(shell::App& app, LastActionStart last_action) { watch_indicator(app, last_action); }

} // namespace lumenfold::indicator
