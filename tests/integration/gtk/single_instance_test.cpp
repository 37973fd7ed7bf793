// One instance per user: a second start, a real process, hands its arguments to the first.

#include "platform/linux/gtk/single_instance.hpp"
#include "tests/integration/gtk/session.hpp"
#include "tests/integration/gtk/support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenfold::gtk_test {
namespace {

namespace fs = std::filesystem;

// Starts the test program's helper mode as a second start; answers its pid.
pid_t start_second(const std::string& id, const std::string& cwd, const std::vector<std::string>& args) {
    const std::string self = self_path();
    std::vector<std::string> command{self, "--second-instance-helper", id, cwd};
    command.insert(command.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& part : command) argv.push_back(part.data());
        argv.push_back(nullptr);
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the helper while the main loop runs (the first instance answers from it).
int wait_second(pid_t pid) {
    int status = -1;
    spin_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceTest, SecondStartHandsOverItsArgumentsAndEnds) {
    const std::string id = "com.corvantis.lumenfold.test-handover";
    std::vector<std::pair<std::vector<std::string>, std::string>> seen;
    bool on_main = false;
    auto first = backend().claim_single_instance(id, {"lumenfold"}, "/", [&](auto args, auto cwd) {
        on_main = backend().on_main_thread();
        seen.emplace_back(std::move(args), std::move(cwd));
    });
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(*first);

    const auto socket = gtk::single_instance_dir() / (id + ".sock");
    struct stat info {};
    ASSERT_EQ(stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const pid_t second = start_second(id, "/tmp", {"--autostart", "two words", "ünïcode"});
    EXPECT_EQ(wait_second(second), 0) << "the second start ends after handing over";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, (std::vector<std::string>{"--autostart", "two words", "ünïcode"}));
    EXPECT_EQ(seen[0].second, "/tmp");
    EXPECT_TRUE(on_main);

    // And again: every later start reaches the first.
    EXPECT_EQ(wait_second(start_second(id, "/", {})), 0);
    EXPECT_EQ(seen.size(), 2u);
}

// Each client is served on its own: clients that connect and stay silent, or stop halfway
// through their message, hold up no other start, and are let go after their own deadline.
TEST(SingleInstanceTest, SilentAndSlowClientsHoldUpNoLaterStart) {
    const std::string id = "com.corvantis.lumenfold.test-silent";
    std::vector<std::vector<std::string>> seen;
    auto first = gtk::SingleInstance::claim(id, {}, "/", [&](auto args, auto) { seen.push_back(args); });
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(*first, nullptr);

    const auto socket_path = gtk::single_instance_dir() / (id + ".sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    std::vector<int> held;
    const std::string half = gtk::encode_hand_over({"half"}, "/").substr(0, 6);
    for (int i = 0; i < 10; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Half of them begin a message and never finish it.
        if (i % 2 == 1) {
            ASSERT_EQ(send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
        }
        held.push_back(fd);
    }
    EXPECT_EQ(wait_second(start_second(id, "/", {"after the silent ones"})), 0);
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"after the silent ones"}}));

    // Their deadline passed: the listener has closed them, which each sees as the end of input.
    for (const int fd : held) {
        char byte = 0;
        ssize_t got = -1;
        spin_until([&] {
            got = recv(fd, &byte, 1, MSG_DONTWAIT);
            return got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        });
        EXPECT_EQ(got, 0);
        close(fd);
    }
}

TEST(SingleInstanceTest, StaleSocketOfACrashedRunIsReplaced) {
    const std::string id = "com.corvantis.lumenfold.test-stale";
    const auto dir = gtk::single_instance_dir();
    fs::create_directories(dir);
    std::ofstream(dir / (id + ".sock")) << "left over";
    std::vector<std::string> seen;
    auto slot = gtk::SingleInstance::claim(id, {}, "/", [&](auto args, auto) { seen = args; });
    ASSERT_TRUE(slot) << slot.error();
    ASSERT_NE(*slot, nullptr) << "the lock was free, so this start is the first";
    EXPECT_EQ(wait_second(start_second(id, "/", {"x"})), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"x"}));
    slot->reset();
    // Once the first has gone, the next start is the first again.
    EXPECT_EQ(wait_second(start_second(id, "/", {})), 10);
}

TEST(SingleInstanceTest, HandOverMessagesAreReadStrictly) {
    auto message = gtk::encode_hand_over({"a", "b c"}, "/w");
    ASSERT_GE(message.size(), 4u);
    auto decoded = gtk::decode_hand_over(message.substr(4));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(decoded->second, "/w");
    for (const char* bad : {"", "[]", R"({"args":[1],"cwd":"/"})", R"({"args":[]})", R"({"cwd":"/"})"})
        EXPECT_FALSE(gtk::decode_hand_over(bad)) << bad;
}

} // namespace
} // namespace lumenfold::gtk_test
