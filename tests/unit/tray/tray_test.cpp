/*
 * Checks the tray: the tooltip text, decoding the built-in PNG icon into 32×32 RGBA pixels, and
 * build_tray's menu and registered TrayState. It also covers set_badge and what each menu item and
 * icon click does. The Tray fixture builds an app with a device record of id, name and control
 * setting through DeviceApp, then builds the tray and keeps the fake backend's tray state. Tests
 * drive menu items and icon events through that state and inspect the fake backend, the neighbour
 * call counters, the device file and the shell log.
 */
#include "src/tray/tray.hpp"

#include "icons/icons.hpp"
#include "src/window/main_window.hpp"
#include "src/window/quitting.hpp"
#include "tests/unit/device/device_app.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace lumenfold::tray {
namespace {

using shell::Json;
using shell::MenuItemSpec;
using shell::TrayIconEvent;
using testing::neighbour_calls;
using testing::read_text;

// A zero count leaves out the count part, and the control suffix is added independently of the
// count.
TEST(TrayTooltip, TellsTheCountAndTheControlSetting) {
    struct Case {
        std::uint32_t count;
        bool control;
        const char* expected;
    };
    const Case cases[] = {
        {0, false, "Lumenfold"},
        {1, false, "Lumenfold: 1 waiting for you"},
        {12, false, "Lumenfold: 12 waiting for you"},
        {4294967295u, false, "Lumenfold: 4294967295 waiting for you"},
        {0, true, "Lumenfold (Claude may control this computer)"},
        {3, true, "Lumenfold: 3 waiting for you (Claude may control this computer)"},
    };
    for (const Case& c : cases) EXPECT_EQ(tray_tooltip_text(c.count, c.control), c.expected) << c.count;
}

TEST(TrayIcon, TheBuiltInPictureIs32By32Rgba) {
    auto icon = decode_tray_icon(icons::tray_icon_png());
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->pixels.size(), 32u * 32u * 4u);
    EXPECT_EQ(icon->pixels[3], 0);                       // the corner is transparent
    // Index (16 * 32 + 4) * 4 + 3 = 2067 is the alpha byte of row 16, column 4.
    EXPECT_EQ(icon->pixels[(16 * 32 + 4) * 4 + 3], 255); // the inside is opaque
}

// A half-length copy of the built-in PNG, four arbitrary bytes and an empty span must each fail to
// decode.
TEST(TrayIcon, DamagedPicturesDoNotDecode) {
    const auto built_in = icons::tray_icon_png();
    std::vector<std::uint8_t> truncated(built_in.begin(), built_in.begin() + built_in.size() / 2);
    const std::array<std::uint8_t, 4> garbage{1, 2, 3, 4};
    EXPECT_FALSE(decode_tray_icon(truncated));
    EXPECT_FALSE(decode_tray_icon(garbage));
    EXPECT_FALSE(decode_tray_icon({}));
}

class Tray : public testing::DeviceApp {
protected:
    // The three fields are the device's id, its name and whether control is on, matching the
    // device file written later.
    void build(bool control_on) {
        build_app_with_device({"abc", "PC", control_on});
        auto built = build_tray(*app);
        ASSERT_TRUE(built) << built.error();
        state = backend.tray();
        ASSERT_TRUE(state);
    }
    bool checked(const std::string& id) { return state->check_item(id)->checked(); }
    std::shared_ptr<fake::FakeTrayState> state;
};

TEST_F(Tray, BuildsTheIconWithItsMenuAndRegistersTheState) {
    // Autostart is enabled before the build, so the login item starts checked.
    backend.autostart_state().enabled = true;
    build(false);
    const shell::TraySpec& layout = state->layout();
    EXPECT_EQ(layout.id, "lumenfold");
    EXPECT_EQ(layout.tooltip, "Lumenfold");
    // The menu must not open on a left click, because a released left click is used to show the
    // window.
    EXPECT_FALSE(layout.menu_on_left_click);
    EXPECT_EQ(layout.icon.width, 32u);
    EXPECT_EQ(layout.icon.pixels.size(), 32u * 32u * 4u);
    using K = MenuItemSpec::Kind;
    struct Row {
        K kind;
        const char* id;
        const char* text;
        bool checked;
    };
    const Row rows[] = {
        {K::Item, "open", "Open Lumenfold", false},
        {K::Item, "host", "Change host\xE2\x80\xA6", false},
        {K::Separator, "", "", false},
        {K::Check, "control", "Allow Claude to control this computer", false},
        {K::Check, "login", "Start at login", true},
        {K::Separator, "", "", false},
        {K::Item, "quit", "Quit Lumenfold", false},
    };
    ASSERT_EQ(layout.menu.size(), std::size(rows));
    for (std::size_t i = 0; i < layout.menu.size(); ++i) {
        EXPECT_EQ(layout.menu[i].kind, rows[i].kind) << i;
        EXPECT_EQ(layout.menu[i].id, rows[i].id) << i;
        EXPECT_EQ(layout.menu[i].text, rows[i].text) << i;
        EXPECT_EQ(layout.menu[i].checked, rows[i].checked) << i;
        EXPECT_TRUE(layout.menu[i].enabled) << i;
    }
    EXPECT_EQ(state->tooltip(), "Lumenfold");
    ASSERT_TRUE(app->try_get_state<TrayState>());
    EXPECT_TRUE(app->try_get_state<TrayState>()->control);
}

TEST_F(Tray, ControlOnAtStartChecksTheItemAndSuffixesTheFirstTooltip) {
    build(true);
    EXPECT_TRUE(checked("control"));
    EXPECT_EQ(state->tooltip(), "Lumenfold (Claude may control this computer)");
}

TEST_F(Tray, AFailedLoginQueryStartsTheItemUnchecked) {
    backend.autostart_state().enabled = true;
    backend.autostart_state().query_failure = "no autostart folder";
    build(false);
    EXPECT_FALSE(checked("login"));
}

// The icon is decoded before any tray is made, so a bad picture leaves no tray and no registered
// state.
TEST_F(Tray, AnIconThatDoesNotDecodeEndsTheBuildWithoutState) {
    build_app_with_device({"abc", "PC", false});
    const std::array<std::uint8_t, 8> not_png{0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    auto built = build_tray_with_icon(*app, not_png);
    ASSERT_FALSE(built);
    EXPECT_FALSE(built.error().empty());
    EXPECT_EQ(backend.trays_made(), 0u);
    EXPECT_FALSE(app->try_get_state<TrayState>());
}

TEST_F(Tray, ATrayThatCannotBeMadeAnswersItsError) {
    build_app_with_device({"abc", "PC", false});
    backend.fail_create_tray("no notification area");
    auto built = build_tray(*app);
    ASSERT_FALSE(built);
    // The backend's error text is passed through unchanged.
    EXPECT_EQ(built.error(), "no notification area");
    EXPECT_FALSE(app->try_get_state<TrayState>());
}

TEST_F(Tray, SetBadgeStoresTheCountAndRefreshesTheTooltip) {
    build(false);
    // Going back to 0 must restore the bare tooltip.
    for (std::uint32_t count : {1u, 12u, 0u}) {
        auto answer = set_badge(*app, count);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, Json(nullptr));
        // The count is kept in an atomic, read here with load().
        EXPECT_EQ(badge_of(*app).BADGE_COUNT.load(), count);
        EXPECT_EQ(state->tooltip(), tray_tooltip_text(count, false));
    }
}

// With no tray built, set_badge has no tooltip to refresh, yet it succeeds and still stores the
// count.
TEST_F(Tray, SetBadgeWithoutATrayStillStoresTheCount) {
    build_app_with_device({"abc", "PC", false});
    ASSERT_TRUE(set_badge(*app, 7));
    EXPECT_EQ(badge_of(*app).BADGE_COUNT.load(), 7u);
}

// A failure to set the tooltip is not passed back to the caller: set_badge still succeeds and
// stores the count.
TEST_F(Tray, ATooltipThatCannotBeSetIsIgnored) {
    build(false);
    state->set_tooltip_failure("gone");
    EXPECT_TRUE(set_badge(*app, 5));
    EXPECT_EQ(badge_of(*app).BADGE_COUNT.load(), 5u);
}

TEST_F(Tray, OpenShowsTheMainWindowAndHostOpensThePicker) {
    build(false);
    state->click_item("open");
    EXPECT_EQ(neighbour_calls().show_main_window, 1);
    state->click_item("host");
    EXPECT_EQ(neighbour_calls().opened, std::vector<std::string>{window::PICKER_URL});
    EXPECT_EQ(std::string(window::PICKER_URL), "lumenfold://app/index.html");
    // A successful open logs nothing tagged with the tray.
    EXPECT_EQ(shell_log().find("[tray]"), std::string::npos);

    // With the fake's open made to fail, the handler logs a warning carrying the fake's error
    // text.
    neighbour_calls().open_fails = true;
    state->click_item("host");
    EXPECT_NE(shell_log().find("[WARN][lumenfold_lib::tray] [tray] could not open the host picker: no window"),
              std::string::npos)
        << shell_log();
}

TEST_F(Tray, LoginTogglesStartAtLoginAndShowsTheFreshState) {
    build(false);
    auto& login = backend.autostart_state();
    state->click_item("login");
    EXPECT_TRUE(login.enabled);
    EXPECT_TRUE(checked("login"));
    state->click_item("login");
    EXPECT_FALSE(login.enabled);
    EXPECT_FALSE(checked("login"));
    // The autostart entry made last carries the app's name and the --autostart argument.
    ASSERT_FALSE(login.made.empty());
    EXPECT_EQ(login.made.back().name, "Lumenfold");
    EXPECT_EQ(login.made.back().args, std::vector<std::string>{"--autostart"});
}

TEST_F(Tray, LoginFailuresWarnAndTheCheckFollowsTheQuery) {
    build(false);
    auto& login = backend.autostart_state();
    login.enable_failure = "read-only folder";
    state->click_item("login"); // the fake toggles the check first; the handler sets it back
    EXPECT_FALSE(login.enabled);
    EXPECT_FALSE(checked("login"));
    EXPECT_NE(shell_log().find("[WARN][lumenfold_lib::tray] [tray] start at login: read-only folder"),
              std::string::npos)
        << shell_log();

    // A failing query counts as off: the item tries to turn it on, and unchecks itself.
    login.enable_failure.reset();
    login.query_failure = "unreadable";
    state->click_item("login");
    // Because the query fails, the item's check follows that failed query and stays clear even
    // though enabling succeeded.
    EXPECT_TRUE(login.enabled);
    EXPECT_FALSE(checked("login"));
}

TEST_F(Tray, ControlSwitchesToTheOppositeAndKeepsTheCount) {
    build(false);
    // A badge of 2 is set first so the tooltip checks can show the count surviving each switch.
    ASSERT_TRUE(set_badge(*app, 2));
    state->click_item("control");
    EXPECT_TRUE(control_on());
    EXPECT_TRUE(checked("control"));
    EXPECT_EQ(state->tooltip(), "Lumenfold: 2 waiting for you (Claude may control this computer)");
    // Switching control rewrites the device file with enabled set, and keeps the id and name.
    EXPECT_EQ(read_text(device_file()), R"({
  "id": "abc",
  "name": "PC",
  "enabled": true
})");
    EXPECT_NE(shell_log().find("[device] settings: control switched ON"), std::string::npos);
    state->click_item("control");
    EXPECT_FALSE(control_on());
    EXPECT_FALSE(checked("control"));
    EXPECT_EQ(state->tooltip(), "Lumenfold: 2 waiting for you");
    // Switching control off hides the indicator once.
    EXPECT_EQ(neighbour_calls().hide_indicator, 1);
}

TEST_F(Tray, QuitSetsQuittingBeforeExitingWithZero) {
    build(false);
    state->click_item("quit");
    EXPECT_TRUE(window::quitting_of(*app).QUITTING.load());
    // The fixture records the quitting flag at the moment quit is requested, which proves the flag
    // is set before exiting.
    EXPECT_EQ(watched.quitting_at_quit, true);
    EXPECT_EQ(backend.quit_code(), 0);
}

TEST_F(Tray, UnknownIdsAndCaseVariantsDoNothing) {
    build(false);
    // Ids are matched exactly, so case or trailing blank variants and the empty id must not quit
    // or show the window.
    for (const char* id : {"Quit", "OPEN", "", "quit "}) on_tray_menu_event(*app, id);
    EXPECT_FALSE(window::quitting_of(*app).QUITTING.load());
    EXPECT_FALSE(backend.quit_requested());
    EXPECT_EQ(neighbour_calls().show_main_window, 0);
}

TEST_F(Tray, OnlyAReleasedLeftClickShowsTheWindow) {
    build(false);
    using E = TrayIconEvent;
    struct Case {
        E event;
        int shows;
    };
    const Case cases[] = {
        {{E::Kind::Click, E::Button::Left, E::State::Up}, 1},
        {{E::Kind::Click, E::Button::Left, E::State::Down}, 0},
        {{E::Kind::Click, E::Button::Right, E::State::Up}, 0},
        {{E::Kind::Click, E::Button::Middle, E::State::Up}, 0},
        {{E::Kind::DoubleClick, E::Button::Left, E::State::Up}, 0},
        {{E::Kind::Enter, E::Button::Left, E::State::Up}, 0},
        {{E::Kind::Move, E::Button::Left, E::State::Up}, 0},
        {{E::Kind::Leave, E::Button::Left, E::State::Up}, 0},
    };
    for (const Case& c : cases) {
        // The counter is reset before each event, so each row counts only its own shows.
        neighbour_calls().show_main_window = 0;
        state->click_icon(c.event);
        EXPECT_EQ(neighbour_calls().show_main_window, c.shows) << int(c.event.kind) << "/" << int(c.event.button);
    }
}

} // namespace
} // namespace lumenfold::tray
