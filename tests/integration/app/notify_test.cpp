// Toasts of the chosen host's page on a real notification service of the test's own session bus:
// what the service receives, what its click reports do to window "main" and its page, and what a
// missing or hung service leaves behind.

#include "platform/linux/notify/freedesktop_toasts.hpp"
#include "src/notify/toast_queue.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/notification_server.hpp"
#include "tests/fixtures/toast_checks.hpp"
#include "tests/integration/app/host_site.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace lumenfold::app_test {
namespace {

using namespace std::chrono_literals;
using fixtures::NotificationServer;
using fixtures::NotificationServerOptions;
using lumenfold::testing::eventually;

// Records what the page's navigation hook is given.
const char* HOOK =
    "(window.__navigated = [], window.lumenfoldDesktopNavigate = (p) => { window.__navigated.push(p); }, true)";

std::string log_text() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::ifstream in(std::string(data ? data : "") + "/com.corvantis.lumenfold/logs/Lumenfold.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Toasts that the backend still holds: being shown, or shown and not yet closed.
std::size_t live_toasts() {
    return dynamic_cast<const linux_notify::FreedesktopToasts&>(*harness().app().os().toasts).live();
}

class Toasts : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        connect(sites().a.origin(), sites().a.origin());
        ASSERT_EQ(h().page_value(MAIN, HOOK), Json(true));
    }
    // A note still on its way would reach the next test's service or log its failure there.
    void TearDown() override {
        EXPECT_TRUE(
            eventually(120s, [&] { return h().on_main([&] { return notify::toast_queue(h().app()).idle(); }); }));
        AppTest::TearDown();
    }

    std::unique_ptr<NotificationServer> serve(NotificationServerOptions options = {}) {
        auto server = NotificationServer::start(std::move(options));
        EXPECT_TRUE(server) << server.error();
        return server ? std::move(*server) : nullptr;
    }

    // A service that has taken a first note and never answers it.
    std::unique_ptr<NotificationServer> hung_service() {
        NotificationServerOptions options;
        options.hang = true;
        auto server = serve(options);
        if (!server) return nullptr;
        EXPECT_EQ(call("notify", {{"note", {{"title", "Hung"}}}}), admitted(nullptr));
        if (!server->wait_for_calls(1)) return nullptr;
        return server;
    }

    // A note through the page's bridge, as the host's web app sends it.
    void note(const Json& note) {
        ASSERT_TRUE(h().page_value(MAIN, "window.lumenfoldDesktop.notify(" + js(note) + ")").has_value());
    }

    bool main_visible() {
        auto window = h().app().window(MAIN);
        auto visible = window ? window->is_visible() : Result<bool>(false);
        return visible && *visible;
    }
    void hide_main() {
        ASSERT_TRUE(h().app().window(MAIN)->hide());
        ASSERT_TRUE(eventually(30s, [&] { return !main_visible(); }));
    }

    Json navigated() { return h().page_value(MAIN, "window.__navigated").value_or(Json()); }

    // A thousand notes through the page at once, each answered.
    void thousand_closed_toasts_are_let_go(NotificationServer& server, bool early) {
        const auto send = [&] {
            const auto sent = h().page_value(MAIN, R"((async () => {
            const invoke = window.__LUMENFOLD__.core.invoke;
            const answers = [];
            for (let i = 0; i < 1000; ++i) answers.push(invoke("notify", {note: {title: "Note " + i, body: "", path: "/n/" + i}}));
            return (await Promise.all(answers)).every((a) => a === null);
        })())");
            EXPECT_EQ(sent, Json(true));
        };
        fixtures::expect_thousand_closed_toasts_let_go(server, early, send, live_toasts);
    }
};

TEST_F(Toasts, TheServiceGetsAPlainTextToastFromLumenfoldWithADefaultAction) {
    auto server = serve();
    ASSERT_TRUE(server);
    EXPECT_EQ(call("notify", {{"note", {{"title", "Session waiting"}}}}), admitted(nullptr));
    ASSERT_TRUE(server->wait_for_calls(1));
    const auto toast = server->calls().at(0);
    fixtures::expect_program_toast(toast);
    EXPECT_EQ(toast.summary, "Session waiting");
    EXPECT_EQ(toast.body, "");
}

// The first click brings window "main" forward and hands the path to the page once; a second
// click on the same toast does nothing. The click on a later toast comes after it on the same
// main loop, so once that one arrived, the second click was handled too.
TEST_F(Toasts, TheFirstClickTakesThePageToThePathAndTheSecondDoesNothing) {
    auto server = serve();
    ASSERT_TRUE(server);
    note({{"title", "Session 1"}, {"body", "waits for you"}, {"path", "/s/1"}});
    ASSERT_TRUE(server->wait_for_calls(1));
    hide_main();

    const auto first = server->calls().at(0).id;
    server->invoke_action(first);
    EXPECT_TRUE(eventually(30s, [&] { return main_visible(); }));
    EXPECT_TRUE(h().wait_for_page(MAIN, "window.__navigated.length === 1"));
    EXPECT_EQ(navigated(), Json({"/s/1"}));

    hide_main();
    server->invoke_action(first);
    note({{"title", "Session 2"}, {"path", "/s/2"}});
    ASSERT_TRUE(server->wait_for_calls(2));
    server->invoke_action(server->calls().at(1).id);
    EXPECT_TRUE(h().wait_for_page(MAIN, "window.__navigated.length === 2"));
    EXPECT_EQ(navigated(), Json({"/s/1", "/s/2"}));
}

// A service that reports the click, or the click and the close as a desktop's service does,
// before it answers the Notify call: the report reaches the program ahead of the toast's id and
// is still taken, once.
TEST_F(Toasts, AClickReportedBeforeTheNotifyAnswerIsTakenOnce) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "clicked and closed" : "clicked");
        ASSERT_EQ(h().page_value(MAIN, HOOK), Json(true));
        NotificationServerOptions options;
        options.click_before_reply = true;
        options.close_before_reply = closed;
        auto server = serve(options);
        ASSERT_TRUE(server);
        hide_main();
        note({{"title", "Session 1"}, {"path", "/s/1"}});
        ASSERT_TRUE(server->wait_for_calls(1));
        EXPECT_TRUE(eventually(30s, [&] { return main_visible(); }));
        EXPECT_TRUE(h().wait_for_page(MAIN, "window.__navigated.length === 1"));

        // The second click is reported before the next toast's, which is clicked at once too.
        server->invoke_action(server->calls().at(0).id);
        note({{"title", "Session 2"}, {"path", "/s/2"}});
        ASSERT_TRUE(server->wait_for_calls(2));
        EXPECT_TRUE(h().wait_for_page(MAIN, "window.__navigated.length === 2"));
        EXPECT_EQ(navigated(), Json({"/s/1", "/s/2"}));
    }
}

TEST_F(Toasts, AClickOnADroppedPathOnlyBringsTheWindowForward) {
    auto server = serve();
    ASSERT_TRUE(server);
    note({{"title", "Elsewhere"}, {"path", "//elsewhere.example/x"}});
    note({{"title", "Marker"}, {"path", "/marker"}});
    ASSERT_TRUE(server->wait_for_calls(2));
    hide_main();
    const auto calls = server->calls();
    const auto dropped = calls[0].summary == "Elsewhere" ? calls[0].id : calls[1].id;
    const auto marker = calls[0].summary == "Elsewhere" ? calls[1].id : calls[0].id;
    server->invoke_action(dropped);
    EXPECT_TRUE(eventually(30s, [&] { return main_visible(); }));
    server->invoke_action(marker);
    EXPECT_TRUE(h().wait_for_page(MAIN, "window.__navigated.length === 1"));
    EXPECT_EQ(navigated(), Json({"/marker"}));
}

TEST_F(Toasts, AClickWithThePickerShownOnlyBringsTheWindowForward) {
    auto server = serve();
    ASSERT_TRUE(server);
    note({{"title", "Session 1"}, {"path", "/s/1"}});
    ASSERT_TRUE(server->wait_for_calls(1));
    open_picker();
    ASSERT_EQ(h().page_value(MAIN, "window.lumenfoldDesktopNavigate === undefined"), Json(true));
    hide_main();
    server->invoke_action(server->calls().at(0).id);
    EXPECT_TRUE(eventually(30s, [&] { return main_visible(); }));
    EXPECT_EQ(h().url_of(MAIN), PICKER);
    EXPECT_EQ(h().page_value(MAIN, "document.getElementById('go') !== null"), Json(true));
}

// The summary is plain text by the standard; the body is escaped only for a service that reads
// markup in it, so each shows the characters the page sent.
TEST_F(Toasts, MarkupIsShownLiterally) {
    const std::string text = "<b>&\"</b> &amp;";
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "service reads body markup" : "service shows plain bodies");
        NotificationServerOptions options;
        if (!markup) options.capabilities = {"actions", "body"};
        auto server = serve(options);
        ASSERT_TRUE(server);
        note({{"title", text}, {"body", text}});
        ASSERT_TRUE(server->wait_for_calls(1));
        EXPECT_EQ(server->calls().at(0).summary, text);
        EXPECT_EQ(server->calls().at(0).body, markup ? "&lt;b&gt;&amp;&quot;&lt;/b&gt; &amp;amp;" : text);
    }
}

// A service that quits right after taking a toast reports nothing more on it: nothing is kept of
// the toast, and the service started next takes toasts and their clicks as before.
TEST_F(Toasts, NothingIsKeptOfAToastWhoseServiceLeftRightAfterTakingIt) {
    NotificationServerOptions options;
    options.leave_after_reply = true;
    auto leaving = serve(options);
    ASSERT_TRUE(leaving);
    note({{"title", "Session 1"}, {"path", "/s/1"}});
    ASSERT_TRUE(leaving->wait_for_calls(1));
    EXPECT_TRUE(eventually(30s, [] { return live_toasts() == 0; })) << live_toasts();

    // The bus lets the name go once it has seen the first service leave.
    std::unique_ptr<NotificationServer> next;
    ASSERT_TRUE(eventually(30s, [&] {
        auto started = NotificationServer::start();
        if (started) next = std::move(*started);
        return next != nullptr;
    }));
    note({{"title", "Session 2"}, {"path", "/s/2"}});
    ASSERT_TRUE(next->wait_for_calls(1));
    hide_main();
    next->invoke_action(next->calls().at(0).id);
    EXPECT_TRUE(eventually(30s, [&] { return main_visible(); }));
    EXPECT_TRUE(h().wait_for_page(MAIN, "window.__navigated.length === 1"));
    EXPECT_EQ(navigated(), Json({"/s/2"}));
}

TEST_F(Toasts, WithoutAServiceTheFailureIsLoggedAndThePageGotNull) {
    EXPECT_EQ(call("notify", {{"note", {{"title", "Nobody listens"}}}}), admitted(nullptr));
    std::string line;
    EXPECT_TRUE(eventually(30s, [&] {
        const auto log = log_text();
        const auto at = log.find("[notify] toast failed: ");
        if (at == std::string::npos) return false;
        const auto start = log.rfind('\n', at);
        line = log.substr(start == std::string::npos ? 0 : start + 1, log.find('\n', at) - (start + 1));
        return true;
    })) << log_text();
    EXPECT_THAT(line, ::testing::HasSubstr("WARN"));
    EXPECT_THAT(line, ::testing::HasSubstr("lumenfold_lib::notify::platform"));
    EXPECT_THAT(line, ::testing::HasSubstr("org.freedesktop.Notifications"));
}

// A service that takes the toast and never answers holds neither the page's calls nor the main loop.
TEST_F(Toasts, AHungServiceHoldsNeitherThePageNorTheMainLoop) {
    auto server = hung_service();
    ASSERT_TRUE(server);
    EXPECT_EQ(call("notify", {{"note", {{"title", "Hung again"}}}}), admitted(nullptr));
    EXPECT_EQ(call("set_badge", {{"count", 1}}), admitted(nullptr));
    EXPECT_EQ(h().on_main([] { return 7; }), 7);
    open_picker();
    EXPECT_EQ(call("get_hosts")["ok"], Json(true));
}

std::size_t threads_of_this_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A service that never answers costs one call that is out and no thread (not one a note), however many notes
// come; the notes beyond what the queue holds are dropped with one warning.
TEST_F(Toasts, AHungServiceCostsNoThreadForAnyNumberOfNotes) {
    auto server = hung_service();
    ASSERT_TRUE(server);
    const auto hung_since = std::chrono::steady_clock::now();
    const std::size_t before = threads_of_this_process();
    const auto sent = h().page_value(MAIN, R"((async () => {
        const invoke = window.__LUMENFOLD__.core.invoke;
        const answers = [];
        for (let i = 0; i < 1100; ++i) answers.push(invoke("notify", {note: {title: "Note " + i}}));
        return (await Promise.all(answers)).every((a) => a === null);
    })())");
    EXPECT_EQ(sent, Json(true));
    // Other parts of the process may start a thread or two meanwhile; a thread per note would be
    // a thousand.
    EXPECT_LE(threads_of_this_process(), before + 8) << before;
    // One call is out at a time, and the next goes only when the one before reached its deadline.
    const auto deadlines = (std::chrono::steady_clock::now() - hung_since) / linux_notify::FreedesktopToasts::DEADLINE;
    EXPECT_LE(server->calls().size(), 1u + static_cast<std::size_t>(deadlines));
    const std::string dropped = "further notes are dropped";
    EXPECT_TRUE(eventually(30s, [&] { return log_text().find(dropped) != std::string::npos; })) << log_text();
    const auto log = log_text();
    EXPECT_EQ(log.find(dropped), log.rfind(dropped)) << log;

    // Once the service is gone, the queued notes fail fast and nothing of them is kept.
    server.reset();
    EXPECT_TRUE(eventually(120s, [] { return live_toasts() == 0; })) << live_toasts();
}

TEST_F(Toasts, NothingIsKeptOfAThousandClosedToasts) {
    auto server = serve({});
    ASSERT_TRUE(server);
    thousand_closed_toasts_are_let_go(*server, false);
}

// The close reaches the program ahead of the Notify answer that names its toast.
TEST_F(Toasts, NothingIsKeptOfAThousandToastsClosedBeforeTheAnswer) {
    NotificationServerOptions options;
    options.close_before_reply = true;
    auto server = serve(options);
    ASSERT_TRUE(server);
    thousand_closed_toasts_are_let_go(*server, true);
}

// The desktop's own service: dunst, clicked through its control program.
TEST_F(Toasts, DunstsClickTakesThePageToThePath) {
    const char* argv[] = {"dunst", nullptr};
    pid_t dunst = -1;
    ASSERT_EQ(posix_spawnp(&dunst, "dunst", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    EXPECT_TRUE(eventually(30s, [&] { return run("dunstctl is-paused") == 0; }));
    note({{"title", "Session 1"}, {"body", "waits for you"}, {"path", "/s/1"}});
    EXPECT_TRUE(eventually(30s, [&] {
        FILE* out = popen("dunstctl count displayed 2>/dev/null", "r");
        int count = 0;
        if (out != nullptr) {
            if (std::fscanf(out, "%d", &count) != 1) count = 0;
            pclose(out);
        }
        return count >= 1;
    }));
    hide_main();
    EXPECT_EQ(run("dunstctl action 0"), 0);
    EXPECT_TRUE(eventually(30s, [&] { return main_visible(); }));
    EXPECT_TRUE(h().wait_for_page(MAIN, "window.__navigated.length === 1"));
    EXPECT_EQ(navigated(), Json({"/s/1"}));
    kill(dunst, SIGTERM);
    waitpid(dunst, nullptr, 0);
}

} // namespace
} // namespace lumenfold::app_test
