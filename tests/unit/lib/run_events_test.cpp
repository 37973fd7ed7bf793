/*
 * Drives run events and main-window handling on the fake backend. It checks which exit requests
 * get prevented, how closing the main window hides it unless the quitting flag is set, and how a
 * second start or an opened address brings the window forward or rebuilds it. Each test stores
 * QUITTING directly on the app's quitting state before the event it should affect, to pick the
 * path taken.
 */
#include "tests/unit/lib/lib_fixture.hpp"

#include "src/window/main_window.hpp"
#include "src/window/quitting.hpp"

namespace lumenfold::lib::testing {
namespace {

using RunEvents = LibFixture;

// code is the exit code the request carries; prevented is whether the event's prevent callback is
// expected to run.
struct ExitCase {
    const char* name;
    std::optional<int> code;
    bool quitting;
    bool prevented;
};

class ExitRequests : public LibFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitRequests, OnlyARequestWithoutCodeBeforeQuitIsRefused) {
    const auto& c = GetParam();
    // build() alone is enough here: the event goes straight to on_run_event, without start().
    build();
    window::quitting_of(*app).QUITTING.store(c.quitting);
    bool prevented = false;
    shell::RunEvent event{shell::RunEvent::Kind::ExitRequested, c.code, [&] { prevented = true; }};
    on_run_event(*app, event);
    EXPECT_EQ(prevented, c.prevented);
}

// Only a request with no code while not quitting is prevented; any code, or the quitting flag,
// lets the exit go on.
INSTANTIATE_TEST_SUITE_P(Requests, ExitRequests,
                         ::testing::Values(ExitCase{"no_code", std::nullopt, false, true},
                                           ExitCase{"no_code_quitting", std::nullopt, true, false},
                                           ExitCase{"code_zero", 0, false, false},
                                           ExitCase{"code_three_quitting", 3, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunEvents, ClosingTheMainWindowHidesItUntilQuit) {
    ASSERT_TRUE(start());
    auto window = main_window();
    // Without QUITTING, closing only hides the window. Once the flag is set, the same close
    // destroys it.
    window->user_close();
    backend.run_until_idle();
    EXPECT_FALSE(window->destroyed());
    EXPECT_FALSE(window->visible());

    window::show_main_window(*app);
    window::quitting_of(*app).QUITTING.store(true);
    window->user_close();
    backend.run_until_idle();
    EXPECT_TRUE(window->destroyed());
}

TEST_F(RunEvents, ASecondStartBringsTheWindowForward) {
    ASSERT_TRUE(start({"/usr/bin/lumenfold", "--autostart"}));
    auto window = main_window();
    window->minimize();
    ASSERT_TRUE(backend.second_start({"/usr/bin/lumenfold", "--autostart"}, "/"));
    backend.run_until_idle();
    EXPECT_TRUE(window->visible());
    EXPECT_TRUE(window->focused());
    EXPECT_FALSE(window->minimized());
}

TEST_F(RunEvents, OpeningAnAddressNavigatesAndBringsTheWindowForward) {
    ASSERT_TRUE(start({"/usr/bin/lumenfold", "--autostart"}));
    auto window = main_window();
    window->minimize();
    ASSERT_TRUE(window::open_in_main_window(*app, "https://example.com"));
    EXPECT_EQ(window->current_url(), "https://example.com");
    EXPECT_TRUE(window->visible());
    EXPECT_TRUE(window->focused());
    EXPECT_FALSE(window->minimized());
}

TEST_F(RunEvents, OpeningAnAddressRebuildsAWindowThatIsGone) {
    ASSERT_TRUE(start());
    // The flag is set so that the close destroys the window, then cleared, so open_in_main_window
    // has to build a new window whose url is the address.
    window::quitting_of(*app).QUITTING.store(true);
    main_window()->user_close();
    backend.run_until_idle();
    window::quitting_of(*app).QUITTING.store(false);
    ASSERT_TRUE(window::open_in_main_window(*app, "https://example.com"));
    auto rebuilt = main_window();
    ASSERT_FALSE(rebuilt->destroyed());
    EXPECT_EQ(rebuilt->options().url, "https://example.com");
    EXPECT_TRUE(rebuilt->visible());
}

} // namespace
} // namespace lumenfold::lib::testing
