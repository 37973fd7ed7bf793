// The built application started as a user starts it.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;

class AppStart : public DesktopTest {
protected:
    AppProcess start(std::vector<std::string> args = {}) {
        auto process = AppProcess::start(PROGRAM, args, m_home, m_xvfb->display(), m_out);
        EXPECT_TRUE(process.has_value());
        return std::move(*process);
    }

    bool started() { return read_text(m_out).find("[app] Lumenfold 0.1.0 started") != std::string::npos; }

    // The geometry of the top-level window titled "Lumenfold", "WxH", or "" when none is mapped.
    std::string main_window_size() {
        const auto tree = run("xwininfo -display " + m_xvfb->display() + " -root -tree 2>/dev/null");
        std::smatch m;
        static const std::regex line(R"x("Lumenfold": \([^)]*\)\s+(\d+)x(\d+)\+)x");
        if (!std::regex_search(tree, m, line)) return "";
        return m[1].str() + "x" + m[2].str();
    }

    // Distinct colours on the whole screen: a blank screen has one.
    int screen_colours() {
        const auto out = run("import -display " + m_xvfb->display() + " -window root -format %k info:- 2>/dev/null");
        return out.empty() ? 0 : std::atoi(out.c_str());
    }
};

TEST_F(AppStart, LogsTheStartLineAndShowsThePicker) {
    auto app = start();
    ASSERT_TRUE(eventually(30s, [&] { return started(); })) << read_text(m_out);
    EXPECT_TRUE(eventually(10s, [&] { return main_window_size() == "1180x820"; })) << main_window_size();
    // The picker page draws text on its dark background.
    EXPECT_TRUE(eventually(20s, [&] { return screen_colours() > 20; })) << screen_colours();

    const auto log = read_text(m_home.log_dir() / "Lumenfold.log");
    EXPECT_NE(log.find("[app] Lumenfold 0.1.0 started"), std::string::npos) << log;
    EXPECT_NE(log.find("lumenfold_lib"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(m_home.app_config() / "device.json"));
    EXPECT_FALSE(std::filesystem::exists(m_home.app_config() / "hosts.json"));
}

TEST_F(AppStart, StartedAtLoginStaysHidden) {
    auto app = start({"--autostart"});
    ASSERT_TRUE(eventually(30s, [&] { return started(); })) << read_text(m_out);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(main_window_size(), "");
}

TEST_F(AppStart, SecondStartHandsOverAndEnds) {
    auto first = start({"--autostart"});
    ASSERT_TRUE(eventually(30s, [&] { return started(); })) << read_text(m_out);
    const auto said = m_home.root / "second-start.txt";
    auto second = AppProcess::start(PROGRAM, {}, m_home, m_xvfb->display(), said);
    ASSERT_TRUE(second.has_value());
    const auto status = second->wait(15s);
    ASSERT_TRUE(status.has_value()) << "the second start kept running";
    EXPECT_EQ(*status, 0);
    // One line, and nothing else, says why it ended.
    EXPECT_EQ(read_text(said), "Lumenfold is already running; its window was brought forward.\n");
    EXPECT_TRUE(first.running());
    // The running one brought its window forward.
    EXPECT_TRUE(eventually(10s, [&] { return main_window_size() == "1180x820"; }));
}

// A tray host takes the icon, and GTK has nothing to complain about while the program starts.
TEST_F(AppStart, StartsBesideATrayHostWithoutAGtkWarning) {
    const pid_t trayer = fork();
    if (trayer == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("trayer", "trayer", "--display", m_xvfb->display().c_str(), "--edge", "top", "--align", "right",
               "--widthtype", "request", "--height", "32", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(trayer, 0);
    // trayer is up once its panel window is mapped.
    EXPECT_TRUE(eventually(20s, [&] {
        return run("xwininfo -display " + m_xvfb->display() + " -root -tree 2>/dev/null").find("\"panel\"") !=
               std::string::npos;
    }));
    auto app = start({"--autostart"});
    const bool up = eventually(30s, [&] { return started(); });
    // The complaints came while the icon was embedded, just after the start line.
    std::this_thread::sleep_for(3s);
    kill(trayer, SIGTERM);
    waitpid(trayer, nullptr, 0);
    ASSERT_TRUE(up) << read_text(m_out);
    // GTK's, GDK's and GLib's own complaints; the accessibility bridge's missing bus is this
    // machine's, not the program's.
    const auto output = read_text(m_out);
    static const std::regex complaint(R"((Gtk|Gdk|GdkPixbuf|GLib|GLib-GObject|GLib-GIO)-(CRITICAL|WARNING|Message))");
    EXPECT_FALSE(std::regex_search(output, complaint)) << output;
}

} // namespace
} // namespace lumenfold::testing
