#include "src/indicator/indicator.hpp"

#include "src/indicator/banner_window.hpp"
#include "tests/unit/device/app_fixture.hpp"

namespace lumenfold::indicator {
namespace {

using namespace std::chrono_literals;

class Banner : public device::testing::AppFixture {
protected:
    void action_starts_now() {
        std::lock_guard lock(device->last_action_mutex);
        device->last_action = clock.monotonic_now();
    }
    // What the set-up step hands the watchdog: the device state's start of the last action.
    LastActionStart last_action = [this] { return device->last_action_began(); };
};

TEST_F(Banner, BuiltHiddenPlacedOnceThenShownWithoutFocus) {
    show_indicator(*app, "Ann");
    auto banner = backend.fake_window("indicator");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->options().url, "lumenfold://app/indicator.html");
    EXPECT_FALSE(banner->options().visible);
    EXPECT_FALSE(banner->options().focus);
    EXPECT_EQ(banner->position(), (std::pair<std::int32_t, std::int32_t>{750, 12}));
    EXPECT_TRUE(banner->visible());
    EXPECT_FALSE(banner->focused());
    EXPECT_EQ(banner->evals(), (std::vector<std::string>{requester_script("Ann")}));

    // Shown again: reused as it is, not moved, whatever the monitor says now.
    banner->set_primary_monitor(shell::Monitor{0, 0, 2560, 1440, 1.25});
    hide_indicator(*app);
    EXPECT_FALSE(banner->visible());
    show_indicator(*app, "");
    EXPECT_EQ(backend.fake_window("indicator"), banner);
    EXPECT_EQ(banner->position(), (std::pair<std::int32_t, std::int32_t>{750, 12}));
    EXPECT_TRUE(banner->visible());
    EXPECT_EQ(banner->evals().back(), requester_script(""));
}

TEST_F(Banner, UpForTheRequesterLastShownUntilHiddenOrGone) {
    EXPECT_FALSE(indicator_up_for(*app, ""));
    show_indicator(*app, "Ann");
    EXPECT_TRUE(indicator_up_for(*app, "Ann"));
    EXPECT_FALSE(indicator_up_for(*app, "Bob"));
    show_indicator(*app, "Bob");
    EXPECT_FALSE(indicator_up_for(*app, "Ann"));
    EXPECT_TRUE(indicator_up_for(*app, "Bob"));

    hide_indicator(*app);
    EXPECT_FALSE(indicator_up_for(*app, "Bob"));

    // A show that fails leaves the banner counted as not up.
    auto banner = backend.fake_window("indicator");
    banner->set_failure("gone wrong");
    show_indicator(*app, "Bob");
    EXPECT_FALSE(indicator_up_for(*app, "Bob"));
    banner->set_failure(std::nullopt);

    show_indicator(*app, "Bob");
    EXPECT_TRUE(indicator_up_for(*app, "Bob"));
    banner->user_close();
    EXPECT_FALSE(indicator_up_for(*app, "Bob"));
    show_indicator(*app, "Bob");
    EXPECT_NE(backend.fake_window("indicator"), banner);
    EXPECT_TRUE(indicator_up_for(*app, "Bob"));
}

TEST_F(Banner, HidingWithoutABannerDoesNothing) {
    hide_indicator(*app);
    EXPECT_EQ(backend.fake_window("indicator"), nullptr);
}

TEST_F(Banner, WatchdogHidesTenWholeSecondsAfterTheLastStart) {
    EXPECT_EQ(indicator_check(*app, last_action), WatchOutcome::NoActionYet);
    action_starts_now();
    clock.advance(10s);
    EXPECT_EQ(indicator_check(*app, last_action), WatchOutcome::NoWindow);

    action_starts_now();
    show_indicator(*app, "Ann");
    clock.advance(9999ms);
    EXPECT_EQ(indicator_check(*app, last_action), WatchOutcome::TooRecent);
    EXPECT_TRUE(backend.fake_window("indicator")->visible());
    clock.advance(1ms);
    EXPECT_EQ(indicator_check(*app, last_action), WatchOutcome::Hidden);
    EXPECT_FALSE(backend.fake_window("indicator")->visible());
    // The start is kept; later checks find the banner hidden and leave it.
    EXPECT_EQ(indicator_check(*app, last_action), WatchOutcome::NotVisible);
    EXPECT_TRUE(last_action().has_value());
}

TEST_F(Banner, ABusySessionKeepsTheBannerUp) {
    // Actions at 0 s and 6 s, checks every 2 s: hidden at the first check at 16 s or later.
    action_starts_now();
    show_indicator(*app, "Ann");
    std::optional<int> hidden_at;
    for (int t = 2; t <= 20 && !hidden_at; t += 2) {
        clock.advance(2s);
        if (t == 6) {
            action_starts_now();
            show_indicator(*app, "Ann");
        }
        if (indicator_check(*app, last_action) == WatchOutcome::Hidden) hidden_at = t;
    }
    EXPECT_EQ(hidden_at, 16);
}

TEST_F(Banner, AFailedVisibilityQueryCountsAsHidden) {
    action_starts_now();
    show_indicator(*app, "Ann");
    clock.advance(30s);
    auto banner = backend.fake_window("indicator");
    banner->set_failure("gone wrong");
    EXPECT_EQ(indicator_check(*app, last_action), WatchOutcome::NotVisible);
    banner->set_failure(std::nullopt);
    EXPECT_TRUE(banner->visible());
}

TEST_F(Banner, ABannerJustShownByANewActionIsNotHidden) {
    show_indicator(*app, "Ann");
    // The first reading finds an old start; by the second, taken after the window was asked, a
    // new action has begun, as one on another thread would.
    const auto now = clock.monotonic_now();
    int readings = 0;
    const LastActionStart racing = [&]() -> std::optional<std::chrono::steady_clock::time_point> {
        return ++readings == 1 ? now - 20s : now;
    };
    EXPECT_EQ(indicator_check(*app, racing), WatchOutcome::StartedAgain);
    EXPECT_EQ(readings, 2);
    EXPECT_TRUE(backend.fake_window("indicator")->visible());
}

} // namespace
} // namespace lumenfold::indicator
