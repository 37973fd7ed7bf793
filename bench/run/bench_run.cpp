// The cost of one run action around a command that ends at once. Each round runs `true` through
// dispatch_action("run") (the Linux process facility, the real clock, both reader threads and the
// pidfd wait), then the bare minimum that gives the same result: posix_spawn of `sh -c true` with
// its standard input on /dev/null and two pipes, both read to their end, and waitpid. The two are
// interleaved so that the machine's load falls on both alike.

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/linux/os/linux_processes.hpp"
#include "platform/linux/os/linux_system.hpp"
#include "src/device/dispatch.hpp"
#include "tests/fixtures/device_app.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace lumenfold;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void drain(int fd) {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {}
    ::close(fd);
}

// sh -c true with two pipes; false when anything failed.
bool bare_spawn() {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    char sh[] = "sh", c[] = "-c", command[] = "true";
    char* argv[] = {sh, c, command, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    drain(out[0]);
    drain(err[0]);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Figures {
    double median = 0, p10 = 0, p90 = 0, mean = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median = ms[ms.size() / 2];
    f.p10 = ms[ms.size() / 10];
    f.p90 = ms[ms.size() * 9 / 10];
    for (double m : ms) f.mean += m;
    f.mean /= static_cast<double>(ms.size());
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;

    fake::FakeBackend backend;
    fake::FakeEnvironment env;
    fake::FakeFolders folders;
    fake::FakeRandom random;
    linux_os::LinuxClock clock;
    linux_os::LinuxProcesses processes;
    os::Os facilities;
    facilities.env = &env;
    facilities.folders = &folders;
    facilities.random = &random;
    facilities.clock = &clock;
    facilities.processes = &processes;
    auto app = lumenfold::testing::device_app(backend, facilities);
    if (!app) {
        std::fprintf(stderr, "application: %s\n", app.error().c_str());
        return 1;
    }
    const nlohmann::json args{{"command", "true"}};

    std::vector<double> ours, bare;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto answer = device::dispatch_action(**app, "run", args);
        ours.push_back(ms_since(start));
        if (!answer || (*answer)["exit_code"] != 0) {
            std::fprintf(stderr, "run failed: %s\n", answer ? answer->dump().c_str() : answer.error().c_str());
            return 2;
        }
        start = Clock::now();
        if (!bare_spawn()) {
            std::fprintf(stderr, "the bare spawn failed\n");
            return 2;
        }
        bare.push_back(ms_since(start));
    }

    const Figures o = figures(ours), b = figures(bare);
    std::printf("%-34s %9s %9s %9s %9s\n", "", "median", "p10", "p90", "mean");
    std::printf("%-34s %7.3f ms %6.3f ms %6.3f ms %6.3f ms\n", "dispatch_action(run, \"true\")", o.median, o.p10, o.p90,
                o.mean);
    std::printf("%-34s %7.3f ms %6.3f ms %6.3f ms %6.3f ms\n", "posix_spawn sh -c true, 2 pipes", b.median, b.p10,
                b.p90, b.mean);
    std::printf("ratio (median): %.3f  (mean): %.3f  over %d interleaved rounds\n", o.median / b.median,
                o.mean / b.mean, runs);
    return 0;
}
