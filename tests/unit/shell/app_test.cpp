/*
 * Drives AppBuilder and App against the fake backend, folders and random source from the fixture.
 * It covers the order in which features are set up and the hand-over of a second start. It also
 * covers build errors, autostart, logging, folders, the hooks given to the backend and URL
 * opening. RunTest runs the main loop with a recording event handler to check which run events
 * arrive, with which exit codes, and what run() returns. The fixture's build() catches the fatal
 * stop, and the death test shows the default one ending the process.
 */
#include "app_fixture.hpp"
#include "tests/fixtures/read_text.hpp"
#include "ui/assets.hpp"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace lumenfold::shell {
namespace {

using testing::AppFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using lumenfold::testing::read_text;

using BuilderTest = AppFixture;

// Only the registered features are named: invoke_handler and setup add no names.
TEST_F(BuilderTest, NamesTheFeaturesInRegistrationOrder) {
    EXPECT_THAT(program_builder().feature_names(),
                ElementsAre("single-instance", "autostart", "log", "opener", "speech", "files"));
}

// The speech hook reads the claim count when it runs, which proves that the single-instance claim
// is made before any plugin is set up.
TEST_F(BuilderTest, SetsUpTheFeaturesInOrderAndInstallsTheHooks) {
    std::vector<std::string> order;
    AppBuilder builder;
    builder.single_instance({})
        .plugin("speech",
                [&](App&) -> Status {
                    // The single-instance claim came first.
                    order.push_back("speech after " + std::to_string(backend.claims().size()) + " claim");
                    return {};
                })
        .plugin("files", [&](App&) -> Status {
            order.push_back("files");
            return {};
        });
    env.set_args({"/opt/lumenfold/lumenfold", "--autostart"});
    env.set_current_dir("/home/user");
    build(builder);
    EXPECT_THAT(order, ElementsAre("speech after 1 claim", "files"));
    ASSERT_EQ(backend.claims().size(), 1u);
    EXPECT_EQ(backend.claims()[0].id, "com.corvantis.lumenfold");
    EXPECT_THAT(backend.claims()[0].args, ElementsAre("/opt/lumenfold/lumenfold", "--autostart"));
    EXPECT_EQ(backend.claims()[0].cwd, "/home/user");
    EXPECT_TRUE(backend.installed());
}

// With the fake told this is not the first instance, the build succeeds but yields no app. Nothing
// after the claim may happen: no plugin, no autostart entry, no installed hooks, no random draw
// for the key and no log folder.
TEST_F(BuilderTest, ASecondStartHandsOverBeforeAnythingElseIsSetUp) {
    backend.set_single_instance_first(false);
    bool plugin_ran = false;
    auto builder = program_builder();
    builder.plugin("late", [&](App&) -> Status {
        plugin_ran = true;
        return {};
    });
    auto built = lumenfold::testing::build_program_app(builder, backend, os());
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, nullptr);
    EXPECT_FALSE(plugin_ran);
    EXPECT_TRUE(backend.autostart_state().made.empty());
    EXPECT_FALSE(backend.installed());
    EXPECT_EQ(random.calls(), 0u);
    EXPECT_FALSE(std::filesystem::exists(local_dir() / "logs"));
}

// The later start's arguments and folder reach the callback only once the main loop runs, so the
// list is empty until run_until_idle().
TEST_F(BuilderTest, TheRunningInstanceGetsALaterStartsArguments) {
    auto builder = program_builder();
    build(builder);
    ASSERT_TRUE(backend.second_start({"/opt/lumenfold/lumenfold", "--autostart"}, "/tmp"));
    EXPECT_TRUE(second_starts.empty()); // it arrives on the main loop
    backend.run_until_idle();
    ASSERT_EQ(second_starts.size(), 1u);
    EXPECT_THAT(second_starts[0].first, ElementsAre("/opt/lumenfold/lumenfold", "--autostart"));
    EXPECT_EQ(second_starts[0].second, "/tmp");
}

// Each failure becomes the build error, prefixed with the failing feature's name or with the key's
// own text.
TEST_F(BuilderTest, FailuresOfFeaturesAndOfTheKeyAreBuildErrors) {
    {
        backend.fail_single_instance("lock failed");
        auto built = lumenfold::testing::build_program_app(program_builder(), backend, os());
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), "single-instance: lock failed");
        // Clears the injected failure so that the following blocks build without it.
        backend.fail_single_instance(std::nullopt);
    }
    {
        AppBuilder builder;
        builder.plugin("speech", [](App&) -> Status { return fail("no speech"); });
        auto built = lumenfold::testing::build_program_app(builder, backend, os());
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), "speech: no speech");
    }
    {
        random.set_failure("getrandom failed");
        // Even an empty builder draws random bytes for the invoke key, so a failing source fails
        // the build.
        auto built = lumenfold::testing::build_program_app({}, backend, os());
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), "failed to make the invoke key: getrandom failed");
    }
}

// The entry is made once, from the name and arguments given in program_builder.
TEST_F(BuilderTest, AutostartGetsItsSettings) {
    auto builder = program_builder();
    build(builder);
    ASSERT_EQ(backend.autostart_state().made.size(), 1u);
    EXPECT_EQ(backend.autostart_state().made[0].name, "Lumenfold");
    EXPECT_THAT(backend.autostart_state().made[0].args, ElementsAre("--autostart"));
    ASSERT_NE(app->autostart(), nullptr);
    ASSERT_TRUE(app->autostart()->enable());
    EXPECT_TRUE(app->autostart()->is_enabled().value());
}

// program_log_settings caps the level at Info, so Debug is off. Lines are written as
// [LEVEL][target] message into Lumenfold.log under the local folder.
TEST_F(BuilderTest, LoggingWritesToTheLogFolder) {
    auto builder = program_builder();
    build(builder);
    EXPECT_TRUE(app->log_enabled(Level::Info));
    EXPECT_FALSE(app->log_enabled(Level::Debug));
    app->log(Level::Info, "lumenfold_lib", "[app] Lumenfold 0.1.0 started");
    EXPECT_THAT(read_text(local_dir() / "logs" / "Lumenfold.log"),
                HasSubstr("[INFO][lumenfold_lib] [app] Lumenfold 0.1.0 started\n"));
}

// Roaming data, local data, logs and the web views' data folder all hang off the folders root
// under the identifier.
TEST_F(BuilderTest, TheFoldersFollowTheIdentifier) {
    auto builder = program_builder();
    build(builder);
    EXPECT_EQ(app->app_data_dir().value(), folders.root() / "roaming" / "com.corvantis.lumenfold");
    EXPECT_EQ(app->app_local_data_dir().value(), local_dir());
    EXPECT_EQ(app->app_log_dir().value(), local_dir() / "logs");
    EXPECT_EQ(backend.hooks().webview_data_dir, local_dir());
}

// A local folder that cannot be found does not fail the build. The web view folder is left unset,
// the error is printed to stdout, and app_log_dir() returns the same error.
TEST_F(BuilderTest, WithoutALocalFolderTheWebViewsKeepTheirDefaultAndAnErrorIsLogged) {
    folders.fail_local("unknown path");
    auto builder = program_builder();
    ::testing::internal::CaptureStdout();
    build(builder);
    const auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(backend.hooks().webview_data_dir);
    EXPECT_THAT(out, HasSubstr("[ERROR][lumenfold_shell] failed to resolve the web view data folder: unknown path"));
    EXPECT_EQ(app->app_log_dir().error(), "unknown path");
}

TEST_F(BuilderTest, InstallsKeyScriptsAndTheOwnOrigin) {
    auto builder = program_builder();
    build(builder);
    const auto& hooks = backend.hooks();
    // The key is expected as 64 hex characters.
    EXPECT_EQ(hooks.invoke_key, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    EXPECT_EQ(hooks.page_api_scripts, app->context().page_api_scripts);
    EXPECT_EQ(hooks.page_api_scripts.size(), 4u);

    // "/" is served as index.html with text/html, and "/indicator" is served as HTML too.
    auto root = hooks.serve_asset("/");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root->second, "text/html");
    EXPECT_EQ(root->first, lookup_asset(ui::embedded_assets(), "/index.html").value());
    auto script = hooks.serve_asset("/bridge.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->second, "text/javascript");
    EXPECT_EQ(hooks.serve_asset("/indicator").value().second, "text/html");
}

// Without the opener, open_url fails. With it, a failing scheme returns the backend's error and
// only the successful URL is recorded.
TEST_F(BuilderTest, OpensUrlsOnlyWithTheOpener) {
    {
        AppBuilder builder;
        build(builder);
        EXPECT_FALSE(app->open_url("https://example.com/"));
        // Drops the first app before the fixture builds a second.
        app.reset();
    }
    auto builder = program_builder();
    build(builder);
    backend.fail_open_scheme("ntfy", "no handler");
    ASSERT_TRUE(app->open_url("https://example.com/"));
    EXPECT_EQ(app->open_url("ntfy://topic").error(), "no handler");
    EXPECT_THAT(backend.opened(), ElementsAre("https://example.com/"));
}

// The kind and exit code of one run event, comparable so that ElementsAre can match whole
// sequences. PrintTo gives gtest a readable form.
struct Seen {
    RunEvent::Kind kind;
    std::optional<int> code;
    friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << int(seen.kind) << "/" << (seen.code ? std::to_string(*seen.code) : "none");
}

class RunTest : public AppFixture {
protected:
    // Runs with a handler that records every event and prevents exits without a code while
    // `prevent` is set.
    int run_with(SetupHook setup) {
        auto builder = program_builder({}, std::move(setup));
        build(builder);
        return app->run([this](App&, RunEvent& event) {
            seen.push_back({event.kind, event.exit_code});
            // prevent blocks only requests without a code. always_prevent tries to block every
            // request, including coded ones.
            if (event.kind == RunEvent::Kind::ExitRequested && (prevent || always_prevent)) {
                if (!event.exit_code || always_prevent) event.prevent_exit();
            }
            // Records for each event whether the handler ran on the main thread.
            handled_on_main.push_back(backend.on_main_thread());
        });
    }
    std::vector<Seen> seen;
    std::vector<bool> handled_on_main;
    bool prevent = false;
    bool always_prevent = false;
};

using Kind = RunEvent::Kind;

// The request made during setup arrives before Ready and is prevented, and so is the later one, so
// no quit is asked for. exit(3) arrives as a request with code 3, which prevent lets through, and
// then Exit 3.
TEST_F(RunTest, AnExitRequestWithoutCodeCanBePrevented) {
    prevent = true;
    const int code = run_with([this](App& a) -> Status {
        a.request_exit();
        backend.post([this, &a] {
            EXPECT_FALSE(backend.quit_requested());
            a.request_exit(); // refused every time it comes
            backend.post([&a] { a.exit(3); });
        });
        return {};
    });
    EXPECT_EQ(code, 3);
    EXPECT_THAT(seen, ElementsAre(Seen{Kind::ExitRequested, std::nullopt}, Seen{Kind::Ready, std::nullopt},
                                  Seen{Kind::ExitRequested, std::nullopt}, Seen{Kind::ExitRequested, 3},
                                  Seen{Kind::Exit, 3}));
}

// Nothing prevents the code-less request, so the run ends and returns 0.
TEST_F(RunTest, AnExitRequestWithoutCodeThatIsNotPreventedEndsWithZero) {
    const int code = run_with([](App& a) -> Status {
        a.request_exit();
        return {};
    });
    EXPECT_EQ(code, 0);
    EXPECT_THAT(seen, ElementsAre(Seen{Kind::ExitRequested, std::nullopt}, Seen{Kind::Ready, std::nullopt},
                                  Seen{Kind::Exit, 0}));
}

// The handler calls prevent_exit on the coded request, yet Exit 0 still follows.
TEST_F(RunTest, AnExitWithCodeCannotBePrevented) {
    always_prevent = true;
    const int code = run_with([](App& a) -> Status {
        a.exit(0);
        return {};
    });
    EXPECT_EQ(code, 0);
    EXPECT_THAT(seen, ElementsAre(Seen{Kind::ExitRequested, 0}, Seen{Kind::Ready, std::nullopt}, Seen{Kind::Exit, 0}));
}

// The exit comes from another thread, after Ready. Its events still reach the handler on the main
// thread, and run() returns 7.
TEST_F(RunTest, AnExitFromAnotherThreadReachesTheHandlerOnTheMainThread) {
    std::thread other;
    const int code = run_with([&other](App& a) -> Status {
        other = std::thread([&a] { a.exit(7); });
        return {};
    });
    // The thread may still be running when run() returns, so it is joined only here.
    other.join();
    EXPECT_EQ(code, 7);
    EXPECT_THAT(seen, ElementsAre(Seen{Kind::Ready, std::nullopt}, Seen{Kind::ExitRequested, 7}, Seen{Kind::Exit, 7}));
    EXPECT_THAT(handled_on_main, ::testing::Each(true));
}

// Closing the only window sends a code-less request, which is prevented, so no quit is asked for.
// The window must be destroyed by the end of the run.
TEST_F(RunTest, ClosingTheLastWindowRequestsAnExit) {
    prevent = true;
    const int code = run_with([this](App& a) -> Status {
        WindowOptions options;
        options.label = "main";
        auto window = a.create_window(options);
        if (!window) return fail(window.error());
        backend.post([this, &a] {
            backend.fake_window("main")->user_close();
            EXPECT_FALSE(backend.quit_requested());
            a.exit(0);
        });
        return {};
    });
    EXPECT_EQ(code, 0);
    EXPECT_THAT(seen, ElementsAre(Seen{Kind::Ready, std::nullopt}, Seen{Kind::ExitRequested, std::nullopt},
                                  Seen{Kind::ExitRequested, 0}, Seen{Kind::Exit, 0}));
    EXPECT_TRUE(backend.fake_window("main")->destroyed());
}

// A failing setup goes to the fatal handler with "Failed to setup app: " prepended, is logged as
// an error, and ends the run with code 101 and a single Exit event.
TEST_F(RunTest, AFailingSetupStopsTheProgramWithItsText) {
    const int code = run_with([](App&) -> Status { return fail("the window could not be made"); });
    EXPECT_THAT(fatal_messages, ElementsAre("Failed to setup app: the window could not be made"));
    EXPECT_EQ(code, 101);
    EXPECT_THAT(seen, ElementsAre(Seen{Kind::Exit, 101}));
    EXPECT_THAT(read_text(local_dir() / "logs" / "Lumenfold.log"),
                HasSubstr("[ERROR][lumenfold_shell] Failed to setup app: the window could not be made"));
}

// Built without the fixture, the default fatal stop stays in place: the process exits with 101 and
// the message is written to stderr.
TEST(RunDeathTest, TheDefaultFatalStopEndsTheProcess) {
    fake::FakeBackend backend;
    fake::FakeRandom random;
    AppBuilder builder;
    builder.setup([](App&) -> Status { return fail("broken"); });
    auto app = lumenfold::testing::build_program_app(builder, backend, {.random = &random});
    ASSERT_TRUE(app && *app);
    EXPECT_EXIT((*app)->run({}), ::testing::ExitedWithCode(101), "Failed to setup app: broken");
}

} // namespace
} // namespace lumenfold::shell
