// The ways a session ends the program on Linux: a logout or `systemctl stop` (SIGTERM), a hang-up
// of its terminal (SIGHUP), Ctrl-C (SIGINT), and the X server going away. Each ends it as cleanly
// as the tray's Quit: the network helper that it started is stopped, and the status says how it
// ended (0 for a signal; for a lost display a non-zero one, with a log line naming the display).

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"

#include "tests/fixtures/http_server.hpp"
#include "tests/fixtures/notification_server.hpp"

#include <nlohmann/json.hpp>

#include <spawn.h>

#include <csignal>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* STARTED = "[app] Lumenfold 0.1.0 started";

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// The program in a folder of its own, with the test helper beside it as lumenfold-net; the helper
// logs its starts to that folder.
class SessionEnd : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(m_bin);
        fs::copy_file(PROGRAM, m_bin / "lumenfold");
        fs::create_symlink(TEST_NET_HELPER, m_bin / "lumenfold-net");
    }
    void TearDown() override {
        // Whatever became of the program, its helper does not outlive the test.
        if (m_helper > 1 && !process_gone(m_helper)) kill(m_helper, SIGKILL);
    }

    // Starts the program and waits until it runs with its helper; answers the helper's id.
    std::optional<AppProcess> start_with_helper() {
        auto app = AppProcess::start(m_bin / "lumenfold", {}, m_home, m_xvfb->display(), m_out);
        if (!app) return std::nullopt;
        const bool ready = eventually(60s, [&] {
            return read_text(m_out).find(STARTED) != std::string::npos && !read_text(m_bin / "starts.log").empty();
        });
        if (!ready) return std::nullopt;
        m_helper = nlohmann::json::parse(lines_of(read_text(m_bin / "starts.log")).front())["pid"].get<pid_t>();
        return app;
    }

    std::string output() { return read_text(m_out); }

    fs::path m_bin = m_home.root / "bin";
    pid_t m_helper = -1;
};

class EndingSignal : public SessionEnd, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsTheProgramAsQuitDoes) {
    auto app = start_with_helper();
    ASSERT_TRUE(app.has_value()) << output();
    ASSERT_FALSE(process_gone(m_helper));

    kill(app->pid(), GetParam());
    const auto status = app->wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program kept running\n" << output();
    EXPECT_EQ(*status, 0) << output();
    EXPECT_TRUE(eventually(10s, [&] { return process_gone(m_helper); })) << "the helper was left running";
    // It was stopped, not restarted: it started once.
    EXPECT_EQ(lines_of(read_text(m_bin / "starts.log")).size(), 1u) << read_text(m_bin / "starts.log");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(SessionEnd, ALostDisplayIsLoggedAndStopsTheHelper) {
    auto app = start_with_helper();
    ASSERT_TRUE(app.has_value()) << output();
    const std::string display = m_xvfb->display();

    m_xvfb.reset(); // the X server goes away
    const auto status = app->wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program kept running\n" << output();
    EXPECT_EQ(*status, 1) << output();
    EXPECT_TRUE(eventually(10s, [&] { return process_gone(m_helper); })) << "the helper was left running";

    const std::regex lost("\\[app\\] lost the connection to the display " + display + "(\n|$)");
    std::size_t lines = 0;
    for (const auto& line : lines_of(output()))
        if (line.find("[app] lost the connection to the display") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1u) << output();
    EXPECT_TRUE(std::regex_search(output(), lost)) << output();
}

// A session bus of the test's own, which it can end while the program runs.
class OwnBus {
public:
    OwnBus() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
        if (posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char c = 0;
        while (m_pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') m_address.push_back(c);
        close(out[0]);
        if (const char* old = getenv("DBUS_SESSION_BUS_ADDRESS")) m_old = old;
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~OwnBus() {
        end();
        setenv("DBUS_SESSION_BUS_ADDRESS", m_old.c_str(), 1);
    }
    OwnBus(const OwnBus&) = delete;
    OwnBus& operator=(const OwnBus&) = delete;

    bool started() const { return m_pid > 0 && !m_address.empty(); }
    void end() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_address;
    std::string m_old;
};

std::size_t beats(const fixtures::HttpServer& host) {
    std::size_t count = 0;
    for (const auto& target : host.requests())
        if (target.starts_with("/report?beat=")) ++count;
    return count;
}

// The session bus goes away after a toast was shown: the program goes on without toasts and says
// so once (GDBus would end it a few seconds later).
TEST_F(SessionEnd, LosingTheSessionBusCostsOnlyTheToasts) {
    OwnBus bus;
    ASSERT_TRUE(bus.started());
    auto service = fixtures::NotificationServer::start();
    ASSERT_TRUE(service) << service.error();
    fixtures::HttpServer host(host_routes(host_page(R"(
  desktop.notify({ title: "Session 1", body: "waits for you" });
  for (var n = 0; ; ++n) {
    await reportText("beat", n);
    await new Promise(function (done) { setTimeout(done, 200); });
  }
)")));
    auto app = start_with_host(host);
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE((*service)->wait_for_calls(1, 60s)) << output();

    bus.end();
    const std::string gone = "[notify] the session bus is gone";
    ASSERT_TRUE(eventually(20s, [&] { return output().find(gone) != std::string::npos; })) << output();
    // Twenty more beats of the page, four seconds and more: past the moment GDBus would have
    // ended the program.
    const std::size_t seen = beats(host);
    ASSERT_TRUE(eventually(30s, [&] { return beats(host) >= seen + 20; })) << output();
    EXPECT_TRUE(app->running());
    EXPECT_EQ(output().find(gone), output().rfind(gone)) << output();
}

} // namespace
} // namespace lumenfold::testing
