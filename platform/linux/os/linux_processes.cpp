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

Result<std::unique_ptr<os::OutputPipe>> reader_of(Fd read_end) {
    Fd stop(::eventfd(0, EFD_CLOEXEC));
    if (!stop) return fail(os_error_text(errno));
    return std::make_unique<PipeReader>(std::move(read_end), std::move(stop));
}

// What a shell would report for a child that ended with `status`.
std::int32_t exit_code_of(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Until the child is collected its process number, and its group's, stay ours: a kill can never
// reach another process.
class LinuxChild final : public os::ChildProcess {
public:
    LinuxChild(pid_t pid, bool own_group) : m_pid(pid), m_own_group(own_group) {}
    ~LinuxChild() override {
        if (!m_code) (void)reap(WNOHANG);
    }
    LinuxChild(const LinuxChild&) = delete;
    LinuxChild& operator=(const LinuxChild&) = delete;

    Result<std::optional<std::int32_t>> wait_for(std::chrono::milliseconds timeout) override {
        if (m_code) return m_code;
        // Opened at the first timed wait, so a child that is only ever waited for to its end
        // holds no descriptor. Without pidfds (kernels before 5.3) the wait sleeps between checks.
        if (!m_pidfd) m_pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
        if (m_pidfd) {
            pollfd fd{m_pidfd.get(), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR)
                return fail(os_error_text(errno));
        } else {
            std::this_thread::sleep_for(timeout);
        }
        return reap(WNOHANG);
    }

    Result<std::int32_t> wait() override {
        if (m_code) return *m_code;
        // A wait that blocks only answers once the child has ended.
        const std::optional<std::int32_t> code = LF_TRY(reap(0));
        return *code;
    }

    void kill() override {
        if (!m_code) (void)::kill(m_own_group ? -m_pid : m_pid, SIGKILL);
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
    bool m_own_group;
    Fd m_pidfd;
    std::optional<std::int32_t> m_code;
};

// Both ends of a pipe whose descriptors do not pass into other programs by themselves.
struct Pipe {
    Fd read_end, write_end;
};

Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    return Pipe{Fd(ends[0]), Fd(ends[1])};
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

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

} // namespace

Result<os::StartedProcess> LinuxProcesses::spawn(const os::Command& command) {
    const std::string program = command.program.string();
    bool nul = has_nul(program) || (command.cwd && has_nul(command.cwd->native()));
    for (const auto& arg : command.argv) nul = nul || has_nul(arg);
    if (nul) return fail("nul byte found in provided data");

    Pipe out = LF_TRY(make_pipe());
    Pipe err;
    if (command.pipe_stderr) err = LF_TRY(make_pipe());

    SpawnPlan plan;
    // The signals start at their defaults with nothing blocked: this program's dispositions and
    // mask (a GUI program may ignore SIGPIPE) are no business of the child's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (command.own_group) flags |= POSIX_SPAWN_SETPGROUP;
    int rc = posix_spawnattr_setflags(&plan.attr, flags);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&plan.attr, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&plan.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&plan.attr, &all);
    if (rc == 0 && command.cwd) rc = posix_spawn_file_actions_addchdir_np(&plan.actions, command.cwd->c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&plan.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&plan.actions, out.write_end.get(), 1);
    if (rc == 0)
        rc = err.write_end ? posix_spawn_file_actions_adddup2(&plan.actions, err.write_end.get(), 2)
                           : posix_spawn_file_actions_addopen(&plan.actions, 2, "/dev/null", O_WRONLY, 0);
    // Not even a descriptor that this program opened without close-on-exec reaches the child.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3);
    if (rc != 0) return fail(os_error_text(rc));

    std::vector<char*> argv;
    for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    rc = posix_spawn(&pid, program.c_str(), &plan.actions, &plan.attr, argv.data(), environ);
    if (rc != 0) return fail(os_error_text(rc));

    // Only the child holds the writing ends now, so the pipes end when it and what it started do.
    out.write_end.reset();
    err.write_end.reset();
    auto child = std::make_unique<LinuxChild>(pid, command.own_group);
    // The stop counters are made once the writing ends are gone, so at no moment does a start
    // hold more than its pipes' ends.
    auto out_reader = reader_of(std::move(out.read_end));
    auto err_reader =
        command.pipe_stderr ? reader_of(std::move(err.read_end)) : Result<std::unique_ptr<os::OutputPipe>>(nullptr);
    if (!out_reader || !err_reader) {
        child->kill();
        (void)child->wait();
        return fail(!out_reader ? out_reader.error() : err_reader.error());
    }
    return os::StartedProcess{std::move(child), std::move(*out_reader), std::move(*err_reader)};
}

} // namespace lumenfold::linux_os
