/*
 * Builds a private desktop for the tests. It makes a fresh temporary directory with runtime,
 * config, data, cache and home folders, points the XDG variables and HOME at them, and starts a
 * virtual X server as a child process whose display number is read back over a pipe. The
 * constructor stores itself in a file-level pointer that session() returns, so session() works
 * only while a Session is alive. The destructor stops and reaps the server, deletes the directory
 * and clears that pointer.
 */
#include "tests/integration/gtk/session.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenfold::gtk_test {
namespace {

Session* g_session = nullptr;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "gtk test session: %s\n", what.c_str());
    std::abort();
}

} // namespace

Session::Session() {
    char pattern[] = "/tmp/lumenfold-gtk-test-XXXXXX";
    // mkdtemp rewrites the six X characters in place, so pattern holds the real directory name
    // afterwards.
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    m_root = pattern;
    for (const char* sub : {"runtime", "config", "data", "cache", "home"})
        std::filesystem::create_directories(m_root / sub);
    // Owner-only access, since the XDG runtime directory is expected to be private to its user.
    std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    setenv("HOME", (m_root / "home").c_str(), 1);
    // The tests need no GPU: WebKit's software path is the one that works under Xvfb.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    // An overwrite flag of 0 lets a value the caller already exported win; NO_AT_BRIDGE below is
    // always forced.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("NO_AT_BRIDGE", "1", 1);

    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of any exec'd program; only fd 3 in the child is meant to
    // survive.
    if (pipe2(fds, O_CLOEXEC) != 0) die("pipe failed");
    m_xvfb = fork();
    if (m_xvfb < 0) die("fork failed");
    if (m_xvfb == 0) {
        // dup2 onto fd 3 gives a copy without close-on-exec, which is how the server inherits it.
        dup2(fds[1], 3);
        // When fds[1] already is 3, dup2 does nothing and the flag stays set, so it is cleared by
        // hand.
        if (fds[1] == 3) fcntl(3, F_SETFD, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1920x1080x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the parent's write end lets read see end of input if the server dies without
    // writing.
    close(fds[1]);
    std::string number;
    char c = 0;
    pollfd pfd{fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) die("Xvfb did not report its display");
    m_display = ":" + number;
    setenv("DISPLAY", m_display.c_str(), 1);
    // Without WAYLAND_DISPLAY, GTK has only the X display to use.
    unsetenv("WAYLAND_DISPLAY");
    g_session = this;
}

Session::~Session() {
    if (m_xvfb > 0) {
        kill(m_xvfb, SIGTERM);
        int status = 0;
        waitpid(m_xvfb, &status, 0);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_root, ec);
    g_session = nullptr;
}

Session& session() {
    if (g_session == nullptr) die("no session");
    return *g_session;
}

std::string self_path() {
    std::error_code ec;
    // On failure the error_code form returns an empty path, so callers get an empty string.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

} // namespace lumenfold::gtk_test
