// Notes of the chosen host's page through the real toast queue and backend, on a real
// notification service of this program's session bus: what the service receives, what its click
// and close reports do, and what a hung or leaving service costs. The application runs on the
// fake backend (window "main" is a fake one), so no web view is in the process.

#include "platform/linux/notify/freedesktop_toasts.hpp"
#include "src/notify/toast_queue.hpp"
#include "tests/fixtures/notification_server.hpp"
#include "tests/fixtures/toast_checks.hpp"
#include "tests/unit/lib/lib_fixture.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace lumenfold::lib::testing {
namespace {

using namespace std::chrono_literals;
using fixtures::NotificationServer;
using fixtures::NotificationServerOptions;
using lumenfold::testing::eventually;
using ::testing::HasSubstr;

std::size_t threads_of_this_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class Toasts : public HostPageFixture {
protected:
    void SetUp() override {
        real = std::make_unique<linux_notify::FreedesktopToasts>(deadline());
        toast_service = real.get();
        HostPageFixture::SetUp();
    }
    // A note still on its way would reach the next test's service; the application goes before
    // the backend that it uses.
    void TearDown() override {
        if (app) {
            EXPECT_TRUE(eventually(120s, [&] { return notify::toast_queue(*app).idle(); }));
        }
        app.reset();
        real.reset();
        HostPageFixture::TearDown();
    }
    virtual std::chrono::milliseconds deadline() const { return linux_notify::FreedesktopToasts::DEADLINE; }

    std::unique_ptr<NotificationServer> serve(NotificationServerOptions options = {}) {
        auto server = NotificationServer::start(std::move(options));
        EXPECT_TRUE(server) << server.error();
        return server ? std::move(*server) : nullptr;
    }

    void note(const shell::Json& note) { ASSERT_TRUE(host_call("notify", {{"note", note}})); }
    std::size_t live() const { return real->live(); }
    std::string log() { return read_file(log_file()); }

    // A thousand notes at once, as a page's burst.
    void thousand_closed_toasts_are_let_go(NotificationServer& server, bool early) {
        const auto send = [&] {
            for (int i = 0; i < 1000; ++i)
                note({{"title", "Note " + std::to_string(i)}, {"path", "/n/" + std::to_string(i)}});
        };
        fixtures::expect_thousand_closed_toasts_let_go(server, early, send, [&] { return live(); });
    }

    std::unique_ptr<linux_notify::FreedesktopToasts> real;
};

TEST_F(Toasts, TheServiceGetsAPlainTextToastFromLumenfoldWithADefaultAction) {
    auto server = serve();
    ASSERT_TRUE(server);
    note({{"title", "Session waiting"}, {"body", "<b>&</b>"}});
    ASSERT_TRUE(server->wait_for_calls(1));
    const auto toast = server->calls().at(0);
    fixtures::expect_program_toast(toast);
    EXPECT_EQ(toast.summary, "Session waiting");
    EXPECT_EQ(toast.body, "&lt;b&gt;&amp;&lt;/b&gt;");
}

// The click reports come on the main context; only the first one acts. The click on a later toast
// comes after the second click on the same connection, so once it acted, the second was handled.
TEST_F(Toasts, TheFirstClickShowsTheWindowAndNavigatesAndTheSecondDoesNothing) {
    for (const bool before_answer : {false, true}) {
        SCOPED_TRACE(before_answer ? "clicked before the Notify answer" : "clicked after it");
        NotificationServerOptions options;
        options.click_before_reply = before_answer;
        auto server = serve(options);
        ASSERT_TRUE(server);
        ASSERT_TRUE(main_window()->hide());
        const auto evals = main_window()->evals().size();
        note({{"title", "Session 1"}, {"path", "/s/1"}});
        ASSERT_TRUE(server->wait_for_calls(1));
        const auto first = server->calls().at(0).id;
        if (!before_answer) server->invoke_action(first);
        ASSERT_TRUE(eventually(60s, [&] { return main_window()->evals().size() == evals + 1; }));
        EXPECT_TRUE(main_window()->visible());
        EXPECT_EQ(main_window()->evals().back(),
                  "window.lumenfoldDesktopNavigate && window.lumenfoldDesktopNavigate(\"/s/1\")");

        ASSERT_TRUE(main_window()->hide());
        server->invoke_action(first);
        note({{"title", "Session 2"}, {"path", "/s/2"}});
        ASSERT_TRUE(server->wait_for_calls(2));
        if (!before_answer) server->invoke_action(server->calls().at(1).id);
        ASSERT_TRUE(eventually(60s, [&] { return main_window()->evals().size() == evals + 2; }));
        EXPECT_EQ(main_window()->evals().back(),
                  "window.lumenfoldDesktopNavigate && window.lumenfoldDesktopNavigate(\"/s/2\")");
        for (const auto& toast : server->calls()) server->close(toast.id);
        EXPECT_TRUE(eventually(60s, [&] { return live() == 0; })) << live();
    }
}

TEST_F(Toasts, NothingIsKeptOfAThousandClosedToasts) {
    auto server = serve();
    ASSERT_TRUE(server);
    thousand_closed_toasts_are_let_go(*server, false);
}

TEST_F(Toasts, NothingIsKeptOfAThousandToastsClosedBeforeTheAnswer) {
    NotificationServerOptions options;
    options.close_before_reply = true;
    auto server = serve(options);
    ASSERT_TRUE(server);
    thousand_closed_toasts_are_let_go(*server, true);
}

// A service that quits right after taking a toast reports nothing more on it.
TEST_F(Toasts, NothingIsKeptOfAToastWhoseServiceLeftRightAfterTakingIt) {
    NotificationServerOptions options;
    options.leave_after_reply = true;
    auto leaving = serve(options);
    ASSERT_TRUE(leaving);
    note({{"title", "Session 1"}});
    ASSERT_TRUE(leaving->wait_for_calls(1));
    EXPECT_TRUE(eventually(60s, [&] { return live() == 0; })) << live();
}

TEST_F(Toasts, WithoutAServiceTheFailureIsLoggedOnce) {
    for (int i = 0; i < 3; ++i) note({{"title", "Nobody listens"}});
    ASSERT_TRUE(eventually(60s, [&] { return notify::toast_queue(*app).idle(); }));
    const std::string text = log();
    EXPECT_EQ(count_of(text, "[notify] toast failed: "), 1u) << text;
    EXPECT_THAT(text, HasSubstr("org.freedesktop.Notifications"));
}

// Each call has a short deadline here, so the test sees several of them pass.
class HungToasts : public Toasts {
protected:
    std::chrono::milliseconds deadline() const override { return 300ms; }
};

// A service that takes every Notify call and answers none: one call is out at a time, each ends at
// its deadline and lets the next note go, the whole stretch costs one log line and no thread, and
// once the service has gone the notes left fail fast.
TEST_F(HungToasts, AHungServiceCostsOneCallAtATimeOneLineAndNoThread) {
    NotificationServerOptions options;
    options.hang = true;
    auto server = serve(options);
    ASSERT_TRUE(server);
    const std::size_t threads = threads_of_this_process();
    for (int i = 0; i < 40; ++i) note({{"title", "Note " + std::to_string(i)}});
    std::size_t most_live = 0;
    EXPECT_TRUE(eventually(60s, [&] {
        most_live = std::max(most_live, live());
        return server->calls().size() >= 4;
    }));
    EXPECT_LE(most_live, 1u);
    EXPECT_LE(threads_of_this_process(), threads + 4) << threads;
    EXPECT_EQ(count_of(log(), "[notify] toast failed: Timeout was reached"), 1u) << log();

    server.reset();
    EXPECT_TRUE(eventually(60s, [&] { return notify::toast_queue(*app).idle(); }));
    EXPECT_EQ(live(), 0u);
}

} // namespace
} // namespace lumenfold::lib::testing
