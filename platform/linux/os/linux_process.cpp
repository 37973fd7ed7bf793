#include "platform/linux/os/linux_process.hpp"

#include "platform/linux/os/linux_system.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenfold::linux_os {
namespace {

class PipeReader final : public os::InputStream {
public:
    explicit PipeReader(int fd) : m_fd(fd) {}
    ~PipeReader() override { ::close(m_fd); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    Result<std::size_t> read(std::span<char> out) override {
        for (;;) {
            const ssize_t n = ::read(m_fd, out.data(), out.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return fail(os_error_text(errno));
        }
    }

private:
    int m_fd;
};

// The pid stays ours until it is reaped, so signalling it can never reach another process.
class LinuxChild final : public os::ChildProcess {
public:
    explicit LinuxChild(pid_t pid) : m_pid(pid) {}
    // A record let go of while its process still runs keeps nothing; one that has ended is
    // reaped here, so replaced records leave no zombies behind.
    ~LinuxChild() override {
        if (!m_reaped) ::waitpid(m_pid, nullptr, WNOHANG);
    }
    LinuxChild(const LinuxChild&) = delete;
    LinuxChild& operator=(const LinuxChild&) = delete;

    Status terminate() override {
        if (m_reaped) return {};
        if (::kill(m_pid, SIGKILL) != 0 && errno != ESRCH) return fail(os_error_text(errno));
        return {};
    }

    Status wait() override {
        if (m_reaped) return {};
        for (;;) {
            if (::waitpid(m_pid, nullptr, 0) == m_pid) break;
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        m_reaped = true;
        return {};
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

Result<os::StartedProcess> LinuxProcessSpawner::spawn_with_output(const std::filesystem::path& program,
                                                                  const std::vector<std::string>& args) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // The child starts with default signal handling and nothing blocked, whatever this
    // program's threads have set up for themselves.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    std::string path = program.string();
    argv.push_back(path.data());
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return fail(os_error_text(error));
    }
    os::StartedProcess started;
    started.process = std::make_unique<LinuxChild>(pid);
    started.output = std::make_unique<PipeReader>(ends[0]);
    return started;
}

} // namespace lumenfold::linux_os
