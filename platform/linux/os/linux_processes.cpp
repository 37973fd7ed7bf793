#include "platform/linux/os/linux_processes.hpp"

#include "platform/linux/os/linux_system.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace lumenfold::linux_os {

namespace {

constexpr const char* SHELL = "/bin/sh";

// A file descriptor owned by one object, closed with it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// The reading end of one pipe, with an event counter that wakes a blocked reader when the
// reading is to stop.
class PipeReader final : public os::OutputPipe {
public:
    PipeReader(Fd pipe, Fd stop) : m_pipe(std::move(pipe)), m_stop(std::move(stop)) {}

    Result<std::size_t> read(std::span<char> into) override {
        for (;;) {
            pollfd fds[2] = {{m_pipe.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return fail(os_error_text(errno));
            }
            if (fds[1].revents != 0) return 0;
            const ssize_t got = ::read(m_pipe.get(), into.data(), into.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR && errno != EAGAIN) return fail(os_error_text(errno));
        }
    }

    void stop() override {
        const std::uint64_t one = 1;
        (void)!::write(m_stop.get(), &one, sizeof one);
    }

private:
    Fd m_pipe;
    Fd m_stop;
};

// What the shell itself would report for a child that ended with `status`.
std::int32_t exit_code_of(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

class LinuxShell final : public os::ShellProcess {
public:
    LinuxShell(pid_t pid, Fd pidfd, std::unique_ptr<PipeReader> out, std::unique_ptr<PipeReader> err)
        : m_pid(pid), m_pidfd(std::move(pidfd)), m_out(std::move(out)), m_err(std::move(err)) {}

    ~LinuxShell() override {
        // A shell that has ended but was not asked about is collected here; one that still runs is
        // left alone (its owner gave up on it) and becomes the system's to collect.
        if (!m_code) (void)reap(WNOHANG);
    }

    os::OutputPipe& stdout_pipe() override { return *m_out; }
    os::OutputPipe& stderr_pipe() override { return *m_err; }

    Result<std::optional<std::int32_t>> wait_for(std::chrono::milliseconds timeout) override {
        if (m_code) return m_code;
        if (m_pidfd) {
            pollfd fd{m_pidfd.get(), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR)
                return fail(os_error_text(errno));
        } else {
            std::this_thread::sleep_for(timeout);
        }
        return reap(WNOHANG);
    }

    void terminate() override {
        if (m_code) return;
        // The shell has not been collected, so its process-group number cannot have been reused.
        (void)::kill(-m_pid, SIGKILL);
        (void)reap(0);
    }

private:
    Result<std::optional<std::int32_t>> reap(int options) {
        int status = 0;
        for (;;) {
            const pid_t got = ::waitpid(m_pid, &status, options);
            if (got == m_pid) {
                m_code = exit_code_of(status);
                return m_code;
            }
            if (got == 0) return std::optional<std::int32_t>{};
            if (errno != EINTR) return fail(os_error_text(errno));
        }
    }

    pid_t m_pid;
    Fd m_pidfd;
    std::unique_ptr<PipeReader> m_out, m_err;
    std::optional<std::int32_t> m_code;
};

// One pipe whose ends do not pass into other programs by themselves, and the stop counter of its
// reader.
struct OutputChannel {
    Fd read_end, write_end, stop;
};

Result<OutputChannel> make_channel() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    OutputChannel channel{Fd(ends[0]), Fd(ends[1]), Fd(::eventfd(0, EFD_CLOEXEC))};
    if (!channel.stop) return fail(os_error_text(errno));
    return channel;
}

// posix_spawn's attributes and file actions, released together.
struct SpawnPlan {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnPlan() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
};

} // namespace

Result<std::unique_ptr<os::ShellProcess>> LinuxProcesses::start_shell(std::string_view command,
                                                                      const std::optional<std::filesystem::path>& cwd) {
    const std::string text(command);
    if (text.find('\0') != std::string::npos || (cwd && cwd->native().find('\0') != std::string::npos))
        return fail("nul byte found in provided data");

    auto out = make_channel();
    if (!out) return fail(std::move(out.error()));
    auto err = make_channel();
    if (!err) return fail(std::move(err.error()));

    SpawnPlan plan;
    // The shell starts a process group of its own, so that the time limit reaches everything it
    // started, and with the signals at their defaults: the program's own dispositions and mask
    // (a GUI program may ignore SIGPIPE) are no business of the command's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setflags(&plan.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&plan.attr, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&plan.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&plan.attr, &all);
    // The pipes' own descriptors close on exec; only their copies as 1 and 2 stay open.
    if (rc == 0 && cwd) rc = posix_spawn_file_actions_addchdir_np(&plan.actions, cwd->c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&plan.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&plan.actions, out->write_end.get(), 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&plan.actions, err->write_end.get(), 2);
    if (rc != 0) return fail(os_error_text(rc));

    char arg0[] = "sh";
    char arg1[] = "-c";
    char* argv[] = {arg0, arg1, const_cast<char*>(text.c_str()), nullptr};
    pid_t pid = 0;
    rc = posix_spawn(&pid, SHELL, &plan.actions, &plan.attr, argv, environ);
    if (rc != 0) return fail(os_error_text(rc));

    // Only the shell holds the writing ends now, so the pipes end when it and its children do.
    out->write_end.reset();
    err->write_end.reset();
    // Without pidfds (kernels before 5.3) the wait falls back to sleeping between checks.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return std::make_unique<LinuxShell>(pid, std::move(pidfd),
                                        std::make_unique<PipeReader>(std::move(out->read_end), std::move(out->stop)),
                                        std::make_unique<PipeReader>(std::move(err->read_end), std::move(err->stop)));
}

} // namespace lumenfold::linux_os
