/*
 * Starts a program to type into on a given X display, as a child process with its own temporary
 * directory. It then waits for the program's window id and gives that window the input focus; what
 * the program received is read back from a file in the directory. Under xterm, a shell writes
 * $WINDOWID to a file and then runs cat from the pty into the output file. The GTK program gets
 * the output path, prints its window id on stdout and keeps its stdin pipe open to this side. The
 * destructor closes that pipe, terminates and reaps the child, and removes the directory.
 */
#include "tests/integration/input/typing_target.hpp"

#include "platform/linux/x11/xlib.hpp"
#include "tests/fixtures/read_text.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace lumenfold::testing {

namespace {

using Clock = std::chrono::steady_clock;

Result<std::string> make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumenfold-typing-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so `pattern`
    // becomes its path.
    if (mkdtemp(pattern.data()) == nullptr) return fail("mkdtemp failed");
    return pattern;
}

// Runs `argv` with DISPLAY and a UTF-8 locale; `in` and `out` become its standard input and
// output when they are not -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int in, int out) {
    // The parent gets the child's pid, or -1 when fork failed; only the child goes on below.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // These are settings for GTK programs: no accessibility bridge, and GTK's built-in simple
    // input method context.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    if (in != -1) dup2(in, 0);
    if (out != -1) dup2(out, 1);
    std::vector<char*> args;
    // The pointers point into `argv`, which outlives the execvp call; the const_cast only fits
    // execvp's signature.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // This is reached only when exec failed; _exit skips the atexit handlers and stdio buffers
    // copied from the parent, and 127 is the shell's code for a command that could not be run.
    _exit(127);
}

} // namespace

Result<std::unique_ptr<TypingTarget>> TypingTarget::xterm(const std::string& display) {
    auto dir = make_dir();
    if (!dir) return fail(dir.error());
    std::unique_ptr<TypingTarget> target(new TypingTarget);
    target->m_name = "xterm";
    target->m_dir = *dir;
    target->m_output = *dir + "/received";
    const std::string window_file = *dir + "/window";
    // The shell says which window is the terminal's, then hands the pty to cat without echo, so
    // that only what the terminal sends as input lands in the file.
    const std::string script = "echo \"$WINDOWID\" > '" + window_file + ".part' && mv '" + window_file + ".part' '" +
                               window_file + "' && stty -echo && exec cat > '" + target->m_output + "'";
    target->m_pid = spawn(
        {"xterm", "-u8", "-fa", "DejaVu Sans Mono", "-fs", "8", "-geometry", "120x40+0+0", "-e", "sh", "-c", script},
        display, -1, -1);
    if (target->m_pid < 0) return fail("fork failed");
    const auto until = Clock::now() + std::chrono::seconds(30);
    std::string window;
    // The shell writes to a .part file and renames it, so a non-empty read holds the whole id and
    // never a half-written one.
    while (Clock::now() < until && (window = read_text(window_file)).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Both waits share a single 30-second deadline.
    if (window.empty()) return fail("xterm did not start");
    // The file exists once cat runs, and from then on nothing typed is echoed.
    while (Clock::now() < until && !std::filesystem::exists(target->m_output))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // stoul reads the decimal id and stops at the trailing newline.
    if (Status focused = target->focus(display, std::stoul(window)); !focused) return fail(focused.error());
    return target;
}

Result<std::unique_ptr<TypingTarget>> TypingTarget::gtk_text_view(const std::string& display,
                                                                  const std::string& program) {
    auto dir = make_dir();
    if (!dir) return fail(dir.error());
    std::unique_ptr<TypingTarget> target(new TypingTarget);
    target->m_name = "GTK text view";
    target->m_dir = *dir;
    target->m_output = *dir + "/received";
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the program; dup2 clears that flag on
    // descriptors 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return fail("pipe failed");
    target->m_pid = spawn({program, target->m_output}, display, in[0], out[1]);
    close(in[0]);
    // With the parent's copy of the write end closed, the read below sees end-of-file if the
    // program dies before writing a line.
    close(out[1]);
    target->m_stdin = in[1];
    if (target->m_pid < 0) {
        close(out[0]);
        return fail("fork failed");
    }
    // Its first line is its window's id.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) return fail("the GTK program did not start");
    if (Status focused = target->focus(display, std::stoul(line)); !focused) return fail(focused.error());
    return target;
}

// Uses a connection of its own and polls every 10 ms for up to 30 s. The window must be viewable,
// the focus is then set and synced, and it is read back.
Status TypingTarget::focus(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return fail("no display");
    const auto until = Clock::now() + std::chrono::seconds(30);
    bool focused = false;
    while (!focused && Clock::now() < until) {
        XWindowAttributes attributes{};
        // XGetWindowAttributes answers zero when the server cannot report the window, for example
        // before it exists.
        if (XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable) {
            XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            Window now = 0;
            int revert = 0;
            XGetInputFocus(d, &now, &revert);
            // The focus counts only when the server reports exactly this window as focused.
            focused = now == window;
        }
        if (!focused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(d);
    // No wait for the program: the server queued its FocusIn ahead of any key that comes now, and
    // a client reads its events in order.
    if (!focused) return fail(m_name + " did not get the keyboard focus");
    return {};
}

TypingTarget::~TypingTarget() {
    // The order is: stdin closed first, then SIGTERM and waitpid so the child is reaped. The
    // directory goes last, through the error_code overload, so a destructor never throws.
    if (m_stdin != -1) close(m_stdin);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
}

// Each call reads the whole file again.
std::string TypingTarget::received() const { return read_text(m_output); }

std::string TypingTarget::wait_for_tail(const std::string& tail, std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    std::string text = received();
    // Polls every 5 ms and returns the last read even when the tail never came, so the caller's
    // comparison shows what arrived.
    while (!text.ends_with(tail) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        text = received();
    }
    return text;
}

} // namespace lumenfold::testing
