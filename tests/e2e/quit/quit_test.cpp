// The user quits from the tray while the program is busy: the host page has a long command
// running, a burst of screenshots going and a note waiting on a notification service that never
// answers, and the banner's watchdog is watching the banner those actions raised. The program
// ends at once with status 0 and without a word from the sanitizers: no thread outlived what it
// used.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/fixtures/notification_server.hpp"

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* BANNER_TITLE = "Claude is using this computer";

// The command writes its process id to PID_FILE and sleeps far longer than the test lasts; the
// screenshots go on until the page goes.
std::string busy_page(const std::filesystem::path& pid_file) {
    return host_page(R"(
  function request(action, args) {
    return desktop.deviceAction({ action: action, args: args, requester: "Ann" });
  }
  request("run", { command: "echo $$ > ')" +
                     pid_file.string() + R"('; exec sleep 600" })
    .then(function () { reportText("run", "ended"); }, function (error) { reportText("run", String(error)); });
  desktop.notify({ title: "Session 1", body: "waits for you", path: "/s/1" });
  for (var n = 1; ; ++n) {
    try {
      await request("screenshot", { screen: 0 });
    } catch (error) {
      await reportText("shot_error", String(error));
      return;
    }
    if (n === 3) await reportText("shots", n);
  }
)");
}

// A tray host on the test's display, as a desktop panel holds the program's icon.
class Trayer {
public:
    explicit Trayer(const std::string& display) {
        m_pid = fork();
        if (m_pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("trayer", "trayer", "--display", display.c_str(), "--edge", "top", "--align", "right", "--widthtype",
                   "request", "--height", "32", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Trayer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    Trayer(const Trayer&) = delete;
    Trayer& operator=(const Trayer&) = delete;

    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// Ends the process whose id `file` holds, once the test is over, whatever became of the program.
struct KillOnExit {
    std::filesystem::path file;
    ~KillOnExit() {
        const auto text = read_text(file);
        if (const int pid = std::atoi(text.c_str()); pid > 1) kill(pid, SIGKILL);
    }
};

class Quit : public DesktopTest {
protected:
    std::string x(const std::string& command) {
        return run("DISPLAY=" + m_xvfb->display() + " " + command + " 2>/dev/null");
    }

    std::string output() { return read_text(m_out); }

    // The tray host's panel, which holds nothing but the program's icon.
    std::string panel() {
        const auto ids = lines_of(x("xdotool search --onlyvisible --name '^panel$'"));
        return ids.empty() ? "" : ids.front();
    }

    // The program's visible windows: the main window, the banner and, while it is open, the menu.
    std::size_t program_windows() { return lines_of(x("xdotool search --onlyvisible --class '^lumenfold$'")).size(); }
};

TEST_F(Quit, TheTraysQuitEndsABusyProgramAtOnceAndCleanly) {
    fixtures::NotificationServerOptions hung;
    hung.hang = true;
    auto service = fixtures::NotificationServer::start(hung);
    ASSERT_TRUE(service) << service.error();
    Trayer trayer(m_xvfb->display());
    ASSERT_TRUE(trayer.started());
    ASSERT_TRUE(eventually(20s, [&] { return !panel().empty(); })) << x("xwininfo -root -tree");

    const auto pid_file = m_home.root / "command.pid";
    KillOnExit command{pid_file};
    fixtures::HttpServer host(host_routes(busy_page(pid_file)));
    auto app = start_with_host(host);
    ASSERT_TRUE(app.has_value());
    const auto diagnostics = [&] { return output() + "\nrequests: " + ::testing::PrintToString(host.requests()); };

    // Everything is in flight: the command runs, the note waits for its answer, the screenshots
    // keep coming and the banner they raised is up.
    ASSERT_TRUE(eventually(60s, [&] { return reported(host, "shots").has_value(); })) << diagnostics();
    ASSERT_TRUE(eventually(20s, [&] { return !read_text(pid_file).empty(); })) << diagnostics();
    ASSERT_TRUE((*service)->wait_for_calls(1, 20s)) << diagnostics();
    ASSERT_TRUE(eventually(10s, [&] {
        return !lines_of(x("xdotool search --onlyvisible --name '^" + std::string(BANNER_TITLE) + "$'")).empty();
    })) << x("xwininfo -root -tree");
    EXPECT_FALSE(reported(host, "run").has_value()) << *reported(host, "run");
    EXPECT_FALSE(reported(host, "shot_error").has_value()) << *reported(host, "shot_error");

    // The icon is the panel's one child; a right click on it opens the menu, and Quit is its last
    // item.
    const std::size_t before = program_windows();
    const auto icon = panel();
    x("xdotool mousemove --window " + icon + " 8 8 click 3");
    ASSERT_TRUE(eventually(10s, [&] { return program_windows() > before; })) << x("xwininfo -root -tree");
    x("xdotool key Up Return");

    // Promptly: long before the command or the note's wait could have ended.
    const auto status = app->wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program kept running after Quit\n" << diagnostics();
    EXPECT_EQ(*status, 0) << diagnostics();
    static const std::regex report(R"((AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:))");
    EXPECT_FALSE(std::regex_search(output(), report)) << output();
}

} // namespace
} // namespace lumenfold::testing
