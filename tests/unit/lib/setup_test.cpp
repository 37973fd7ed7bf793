/*
 * Checks what start-up leaves behind: the builder's feature order, the main window's options and
 * init script, the config files written or kept, the tray and its tooltip, and the log lines. It
 * also checks how a failed tray, a failed window, or saved settings change that. Tests that need
 * saved settings write them with write_config before start().
 */
#include "tests/unit/lib/lib_fixture.hpp"

#include "src/tray/tray.hpp"

#include <gmock/gmock.h>

namespace lumenfold::lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using SetupTest = LibFixture;

TEST_F(SetupTest, TheBuilderRegistersTheFeaturesInTheirFixedOrder) {
    // ElementsAre checks both the count and the order of the features.
    EXPECT_THAT(make_builder().feature_names(),
                ElementsAre("single-instance", "autostart", "log", "opener", "speech", "files"));
}

// With no saved files, the window opens the picker. device.json is written at start, while
// hosts.json is not.
TEST_F(SetupTest, FirstStartOnANewAccount) {
    ASSERT_TRUE(start());
    auto window = main_window();
    ASSERT_TRUE(window);
    const auto& options = window->options();
    EXPECT_EQ(options.url, PICKER);
    EXPECT_EQ(options.title, "Lumenfold");
    EXPECT_EQ(options.inner_size.width, 1180);
    EXPECT_EQ(options.inner_size.height, 820);
    ASSERT_TRUE(options.min_inner_size);
    EXPECT_EQ(options.min_inner_size->width, 380);
    EXPECT_EQ(options.min_inner_size->height, 520);
    EXPECT_TRUE(options.center);
    EXPECT_EQ(options.background, (shell::Rgb{0x0e, 0x1b, 0x2c}));
    EXPECT_TRUE(window->visible());
    ASSERT_EQ(options.init_scripts.size(), 1u);
    EXPECT_THAT(options.init_scripts[0], HasSubstr(R"(var config = {"platform":"linux","version":"0.1.0"};)"));

    EXPECT_TRUE(std::filesystem::exists(config_dir() / "device.json"));
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "hosts.json"));
    ASSERT_TRUE(backend.tray());
    EXPECT_EQ(backend.tray()->tooltip(), "Lumenfold");
    EXPECT_THAT(read_text(log_file()), HasSubstr("[lumenfold_lib] [app] Lumenfold 0.1.0 started"));
}

TEST_F(SetupTest, StartedAtLoginTheWindowStartsHidden) {
    ASSERT_TRUE(start({"/usr/bin/lumenfold", "--autostart"}));
    ASSERT_TRUE(main_window());
    EXPECT_FALSE(main_window()->visible());
}

// started_hidden needs an element exactly equal to "--autostart", in any position. A different
// case, a "=1" suffix, a leading blank or an empty list all give false.
TEST(StartedHidden, NeedsTheExactArgument) {
    EXPECT_TRUE(started_hidden({"/usr/bin/lumenfold", "--autostart"}));
    EXPECT_TRUE(started_hidden({"--autostart"}));
    EXPECT_FALSE(started_hidden({"/usr/bin/lumenfold", "--Autostart"}));
    EXPECT_FALSE(started_hidden({"/usr/bin/lumenfold", "--autostart=1"}));
    EXPECT_FALSE(started_hidden({"/usr/bin/lumenfold", " --autostart"}));
    EXPECT_FALSE(started_hidden({}));
}

// A tray failure is logged before the start line, start still succeeds, and no TrayState is
// stored.
TEST_F(SetupTest, AFailedTrayIsLoggedAndTheStartGoesOn) {
    backend.fail_create_tray("no tray host");
    ASSERT_TRUE(start());
    const auto log = read_text(log_file());
    const auto tray_line = log.find("[ERROR][lumenfold_lib] [tray] could not create the tray icon: no tray host");
    const auto start_line = log.find("[app] Lumenfold 0.1.0 started");
    ASSERT_NE(tray_line, std::string::npos) << log;
    ASSERT_NE(start_line, std::string::npos) << log;
    EXPECT_LT(tray_line, start_line);
    EXPECT_EQ(app->try_get_state<tray::TrayState>(), nullptr);
}

// A window failure fails start with the backend's own message, before any tray is made and before
// the start line is logged.
TEST_F(SetupTest, AMainWindowThatCannotBeBuiltFailsTheSetUp) {
    backend.fail_create_window("no display");
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "no display");
    EXPECT_EQ(backend.trays_made(), 0u);
    EXPECT_THAT(read_text(log_file()), ::testing::Not(HasSubstr("started")));
}

// "enabled":true in device.json shows at once in the tooltip and in the checked "control" item.
TEST_F(SetupTest, ControlOnInTheSettingsShowsInTheTrayFromTheStart) {
    write_config("device.json", R"({"id":"abc","name":"PC","enabled":true})");
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.tray());
    EXPECT_EQ(backend.tray()->tooltip(), "Lumenfold (Claude may control this computer)");
    EXPECT_TRUE(backend.tray()->check_item("control")->checked());
}

TEST_F(SetupTest, ASavedLocalHostIsGrantedAndOpenedAsItsOrigin) {
    // The saved current URL has a path, yet the window opens at its origin, and pages under that
    // origin are granted.
    write_config("hosts.json", R"({"current":"http://localhost:4410/app/","hosts":["http://localhost:4410"]})");
    ASSERT_TRUE(start());
    EXPECT_EQ(main_window()->options().url, "http://localhost:4410");
    // The grant stands before the page's first call.
    EXPECT_TRUE(call("http://localhost:4410/app/", "set_badge", {{"count", 2}}));
    // The file keeps the text as saved until the next choice.
    EXPECT_THAT(read_text(config_dir() / "hosts.json"), HasSubstr(R"("current":"http://localhost:4410/app/")"));
}

// A saved http host on another machine gets no grant: the window stays on the picker, the file is
// left byte for byte, and get_hosts returns it unchanged.
TEST_F(SetupTest, ASavedHostOfAnotherMachineOverHttpIsNotGranted) {
    const std::string saved = R"({"current":"http://192.0.2.1:4410","hosts":["http://192.0.2.1:4410"]})";
    write_config("hosts.json", saved);
    ASSERT_TRUE(start());
    EXPECT_EQ(main_window()->options().url, PICKER);
    EXPECT_EQ(read_text(config_dir() / "hosts.json"), saved);
    auto refused = call("http://192.0.2.1:4410/", "notify", {{"note", {{"title", "x"}}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command notify not allowed by ACL");
    auto hosts = call(PICKER, "get_hosts");
    ASSERT_TRUE(hosts);
    EXPECT_EQ(hosts->dump(), R"({"current":"http://192.0.2.1:4410","hosts":["http://192.0.2.1:4410"]})");
}

} // namespace
} // namespace lumenfold::lib::testing
