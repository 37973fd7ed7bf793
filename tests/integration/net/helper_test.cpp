// The network helper on real processes and sockets: the test helper of tests/fixtures started
// through the real process facility, probed through the real TCP probe, read by the real reader thread.

#include "platform/linux/os/linux_processes.hpp"
#include "platform/linux/os/linux_system.hpp"
#include "platform/linux/os/linux_tcp_probe.hpp"
#include "platform/text/json_write.hpp"
#include "src/lib/app.hpp"
#include "src/net/helper_start.hpp"
#include "src/net/network.hpp"
#include "src/net/status.hpp"
#include "src/window/quitting.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/fake_app.hpp"
#include "tests/fixtures/read_text.hpp"
#include "tests/integration/net/netns.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// Exported by libasan; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace lumenfold::net_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Json = nlohmann::json;
namespace fs = std::filesystem;

using lumenfold::testing::eventually;
using lumenfold::testing::read_text;

std::size_t count_entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

std::string status(const char* state, std::optional<std::string> url = {}, std::optional<std::string> error = {}) {
    return net::serialize_network_status({state, url, error});
}

// A listener on the control address that accepts whatever comes.
class ControlListener {
public:
    explicit ControlListener(int backlog = 16) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(47409);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && ::listen(m_fd, backlog) == 0;
    }
    ~ControlListener() {
        for (int fd : m_clients) ::close(fd);
        ::close(m_fd);
    }
    // Fills the accept queue, so that a further connect is never answered.
    void fill_queue() {
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(47409);
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
            m_clients.push_back(fd);
        }
        // The queue is full once the first connection has been established: the listener's
        // backlog of 0 holds one, and no one accepts it.
        pollfd first{m_clients.front(), POLLOUT, 0};
        ::poll(&first, 1, 10'000);
    }
    bool ok = false;

private:
    int m_fd = -1;
    std::vector<int> m_clients;
};

// The fake application on a real clock, real processes and a real TCP probe.
class HelperTest : public lumenfold::testing::FakeApp {
protected:
    // The application's listener writes into this fixture's own lists: it goes before them.
    ~HelperTest() override { app.reset(); }

    void SetUp() override {
        if (!netns_problem().empty()) GTEST_SKIP() << "needs a network namespace of its own: " << netns_problem();
        dir = folders.root() / "program";
        fs::create_directories(dir);
        env.set_program_dir(dir);
        env.set_var("COMPUTERNAME", "Test PC");
        os::Os facilities = os();
        facilities.clock = &real_clock;
        facilities.processes = &real_processes;
        facilities.tcp = &tcp;
        build(lib::make_builder([](shell::App&) -> Status { return {}; }), backend, facilities);
        if (!app) return;
        app->listen(net::NETWORK_EVENT, [this](const shell::Json& payload) {
            std::lock_guard lock(mutex);
            ++count;
            if (keep) published.push_back(text::compact_json(payload));
        });
        auto network = std::make_shared<net::Network>();
        network->restart_delay = 100ms;
        app->manage(network);
        threads_before = count_entries("/proc/self/task");
    }

    void TearDown() override {
        if (!app) return;
        // As at Quit: no restart, the started helper ends; then the reader thread has gone.
        window::quitting_of(*app).QUITTING.store(true);
        lib::on_run_event(*app, exit_event);
        eventually(20s, [&] { return count_entries("/proc/self/task") <= threads_before; });
        // The reader thread's last touch of the record was under its lock: taking it once orders
        // that touch before the record's end with the application.
        { std::lock_guard lock(network().child_mutex); }
        end_every_helper();
    }

    // Quit ends only the helper that was started last; one whose reading ended while it ran on
    // is left running by design, and the test that started it ends it here. Only a child that
    // has not been collected yet is signalled: a collected one's number may be another's by now.
    void end_every_helper() {
        for (const auto& start : starts()) {
            const pid_t pid = start["pid"].get<pid_t>();
            if (::waitpid(pid, nullptr, WNOHANG) != 0) continue; // collected now, or already
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void helper_link() { fs::create_symlink(TEST_NET_HELPER, dir / "lumenfold-net"); }
    void script(const std::string& text, std::string name = "script") { std::ofstream(dir / name) << text; }
    std::vector<Json> starts() {
        std::vector<Json> out;
        std::istringstream lines(read_text(dir / "starts.log"));
        for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
        return out;
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return published;
    }
    std::size_t seen_count() {
        std::lock_guard lock(mutex);
        return count;
    }
    bool wait_for(const std::string& text) {
        return eventually(30s, [&] {
            auto all = seen();
            return std::find(all.begin(), all.end(), text) != all.end();
        });
    }
    std::string state_answer() { return net::serialize_network_status(network().status); }
    net::Network& network() { return app->get_state<net::Network>(net::NETWORK_TYPE_PATH); }
    bool has_child() {
        std::lock_guard lock(network().child_mutex);
        return network().child != nullptr;
    }
    std::string log_text() {
        return read_text(folders.root() / "local" / "com.corvantis.lumenfold" / "logs" / "Lumenfold.log");
    }

    linux_os::LinuxClock real_clock;
    linux_os::LinuxProcesses real_processes;
    linux_os::LinuxTcpProbe tcp;
    fs::path dir;
    std::mutex mutex;
    std::vector<std::string> published;
    std::size_t count = 0;
    bool keep = true;
    std::size_t threads_before = 0;
    shell::RunEvent exit_event{shell::RunEvent::Kind::Exit, {}, {}};
};

TEST_F(HelperTest, NoHelperBesideTheProgramIsOffAndProbesNothing) {
    ControlListener listener;
    ASSERT_TRUE(listener.ok);
    net::start_network_helper(*app);
    EXPECT_EQ(seen(), std::vector<std::string>{status("Off")});
    EXPECT_THAT(log_text(), HasSubstr("[INFO][lumenfold_lib::net] [net] no network helper in this build"));
    EXPECT_FALSE(has_child());
}

TEST_F(HelperTest, ARunningHelperIsReusedAndLeftRunningAtQuit) {
    helper_link();
    ControlListener listener;
    ASSERT_TRUE(listener.ok);
    net::start_network_helper(*app);
    EXPECT_EQ(seen(), std::vector<std::string>{status("Running")});
    EXPECT_THAT(log_text(),
                HasSubstr("[INFO][lumenfold_lib::net] [net] reusing the network helper that is already running"));
    EXPECT_FALSE(has_child());
    EXPECT_FALSE(fs::exists(dir / "starts.log"));
    window::quitting_of(*app).QUITTING.store(true);
    lib::on_run_event(*app, exit_event);
    EXPECT_TRUE(tcp.connect(net::CONTROL_ADDRESS, 2s)) << "the reused helper was stopped";
}

TEST_F(HelperTest, AnUnresolvedDataFolderLeavesTheStateEmpty) {
    helper_link();
    folders.fail_roaming("no home folder");
    net::start_network_helper(*app);
    EXPECT_EQ(seen(), std::vector<std::string>{status("", {}, "no home folder")});
    EXPECT_FALSE(fs::exists(dir / "starts.log"));
}

TEST_F(HelperTest, AHelperThatCannotStartIsTheLastAttempt) {
    std::ofstream(dir / "lumenfold-net") << "not a program";
    fs::permissions(dir / "lumenfold-net", fs::perms::owner_read | fs::perms::owner_write);
    network().status.login_url = "https://l/kept";
    net::start_network_helper(*app);
    const auto failed =
        status("Stopped", "https://l/kept", "Couldn't start the network helper: Permission denied (os error 13)");
    EXPECT_EQ(seen(), std::vector<std::string>{failed});
    // A restart is only ever waited for on a helper's reader thread, and none was started.
    EXPECT_EQ(count_entries("/proc/self/task"), threads_before);
    EXPECT_FALSE(has_child());
}

TEST_F(HelperTest, AStartedHelperGetsItsArgumentsAndItsEventsReachThePagesInOrder) {
    helper_link();
    script("wait go\n"
           "line {\"event\":\"login\",\"url\":\"https://login.lumenfold.net/a/1\"}\r\n"
           "line {\"event\":\"ready\"}\n"
           "line {\"event\":\"error\",\"error\":\"slow\"}\n"
           "line [\"state\",\"Running\",null,null]\n");
    net::start_network_helper(*app);
    EXPECT_EQ(seen(), std::vector<std::string>{status("Starting")});
    EXPECT_TRUE(has_child());
    std::ofstream(dir / "go");
    ASSERT_TRUE(wait_for(status("Running")));
    EXPECT_EQ(seen(), (std::vector<std::string>{
                          status("Starting"), status("NeedsLogin", "https://login.lumenfold.net/a/1"),
                          status("NeedsLogin", "https://login.lumenfold.net/a/1", "slow"), status("Running")}));
    const auto runs = starts();
    ASSERT_EQ(runs.size(), 1u);
    const auto state_dir = (folders.root() / "roaming" / "com.corvantis.lumenfold" / "net").string();
    EXPECT_EQ(runs[0]["args"],
              Json::array({"client", "--control", "https://login.lumenfold.net", "--hostname", "test-pc-app",
                           "--control-listen", "127.0.0.1:47409", "--state", state_dir}));
    // Standard input and error are the null device, standard output a pipe.
    const auto pid = std::to_string(runs[0]["pid"].get<int>());
    EXPECT_EQ(fs::read_symlink("/proc/" + pid + "/fd/0"), "/dev/null");
    EXPECT_EQ(fs::read_symlink("/proc/" + pid + "/fd/2"), "/dev/null");
    EXPECT_THAT(fs::read_symlink("/proc/" + pid + "/fd/1").string(), HasSubstr("pipe:"));
    EXPECT_FALSE(fs::exists("/proc/" + pid + "/fd/3")) << "a descriptor of ours reached the helper";

    // Quit ends the helper we started, and it is not started again.
    window::quitting_of(*app).QUITTING.store(true);
    lib::on_run_event(*app, exit_event);
    ASSERT_TRUE(wait_for(status("Stopped")));
    EXPECT_FALSE(fs::exists("/proc/" + pid));
    // The reader waits for a restart on its own thread, so its end shows that none is coming.
    ASSERT_TRUE(eventually(30s, [&] { return count_entries("/proc/self/task") <= threads_before; }));
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(HelperTest, NoAnswerWithinTheProbeTimeStartsANewHelper) {
    helper_link();
    ControlListener listener(0);
    ASSERT_TRUE(listener.ok);
    listener.fill_queue();
    net::start_network_helper(*app);
    EXPECT_EQ(seen(), std::vector<std::string>{status("Starting")});
    EXPECT_TRUE(eventually(30s, [&] { return starts().size() == 1; }));
}

TEST_F(HelperTest, AHelperThatEndsIsStartedAgainKeepingTheSignInLink) {
    helper_link();
    script("line {\"event\":\"login\",\"url\":\"https://l/x\"}\nline {\"event\":\"error\",\"error\":\"e\"}\ncrash\n",
           "script.1");
    script("line {\"event\":\"state\",\"state\":\"Running\"}\n", "script.2");
    net::start_network_helper(*app);
    ASSERT_TRUE(wait_for(status("Running")));
    EXPECT_EQ(seen(),
              (std::vector<std::string>{status("Starting"), status("NeedsLogin", "https://l/x"),
                                        status("NeedsLogin", "https://l/x", "e"), status("Stopped", "https://l/x", "e"),
                                        status("Starting", "https://l/x"), status("Running")}));
    EXPECT_EQ(starts().size(), 2u);
}

TEST_F(HelperTest, InvalidUtf8StopsTheReadingWhileTheHelperRuns) {
    helper_link();
    script("bytes 7b22ff7d0a\nline {\"event\":\"state\",\"state\":\"Running\"}\n", "script.1");
    script("hang\n", "script.2");
    net::start_network_helper(*app);
    ASSERT_TRUE(wait_for(status("Stopped")));
    ASSERT_TRUE(eventually(30s, [&] { return starts().size() == 2; }));
    const auto all = seen();
    EXPECT_EQ(std::count(all.begin(), all.end(), status("Running")), 0);
}

TEST_F(HelperTest, AFloodAndAHugeLineNeitherStallNorLoseTheLastWord) {
    helper_link();
    keep = false;
    script("flood 10000 {\"event\":\"state\",\"state\":\"Joining\"}\nlong 1048576\nline "
           "{\"event\":\"state\",\"state\":\"Done\"}\n");
    net::start_network_helper(*app);
    // The command answers at once all along: the status lock is only held for a copy.
    std::size_t answers = 0;
    ASSERT_TRUE(eventually(30s, [&] {
        ++answers;
        return net::network_state(*app).json_text().starts_with(R"({"state":"Done")");
    }));
    // The reader publishes a state after it has set it, so the last event may still be on its way.
    constexpr std::size_t every_event = 1u + 10000u + 2u;
    eventually(30s, [&] { return seen_count() >= every_event; });
    EXPECT_EQ(seen_count(), every_event);
    std::lock_guard lock(network().status_mutex);
    EXPECT_EQ(network().status.error, std::string(1048576, 'a'));
}

std::size_t fd_count() { return count_entries("/proc/self/fd"); }
// The memory in use, in KiB. AddressSanitizer keeps freed blocks in quarantine, so there the
// resident size grows by design and the allocator's count of live bytes is what shows a leak.
long memory_kib() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    std::istringstream in(read_text("/proc/self/status"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
#endif
}

TEST_F(HelperTest, FiftyRestartsCostNoThreadsDescriptorsOrMemory) {
    helper_link();
    script("exit 0\n");
    keep = false;
    network().restart_delay = 1ms;
    const auto threads = count_entries("/proc/self/task");
    const auto fds = fd_count();
    std::size_t max_threads = 0, max_fds = 0;
    long memory_at_10 = 0;
    net::start_network_helper(*app);
    // Sampled every few milliseconds, not at a waiting helper's pace: a pile-up lasts only while
    // restarts overlap.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (std::size_t n = 0; n < 60; n = starts().size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << n << " starts";
        max_threads = std::max(max_threads, count_entries("/proc/self/task"));
        max_fds = std::max(max_fds, fd_count());
        if (n >= 10 && memory_at_10 == 0) memory_at_10 = memory_kib();
        std::this_thread::sleep_for(5ms);
    }
    window::quitting_of(*app).QUITTING.store(true);
    ASSERT_TRUE(eventually(30s, [&] { return count_entries("/proc/self/task") <= threads; }));
    // A restart runs on the old reader, which starts the new one and ends: two for a moment, and
    // the new pipe's two ends until the spawn returns.
    EXPECT_LE(max_threads, threads + 2) << "reader threads piled up";
    EXPECT_LE(max_fds, fds + 2) << "descriptors piled up";
    EXPECT_EQ(fd_count(), fds) << "a descriptor was left open";
    EXPECT_LE(memory_kib() - memory_at_10, 2048) << "memory grew over the restarts";
    // Replaced records reaped their ended helpers: no zombies pile up.
    std::size_t zombies = 0;
    for (const auto& run : starts()) {
        const auto stat = read_text("/proc/" + std::to_string(run["pid"].get<int>()) + "/stat");
        if (stat.find(") Z ") != std::string::npos) ++zombies;
    }
    EXPECT_LE(zombies, 1u);
}

} // namespace
} // namespace lumenfold::net_test
