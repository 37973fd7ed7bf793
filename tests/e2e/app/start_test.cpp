// The built application started as a user starts it.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

    // Distinct colours in a window (the whole screen by default): a blank one has one.
    int screen_colours(const std::string& window = "root") {
        const auto out =
            run("import -display " + m_xvfb->display() + " -window " + window + " -format %k info:- 2>/dev/null");
        return out.empty() ? 0 : std::atoi(out.c_str());
    }

    // The tray icon's window, created as the start's last step: the program's display connection
    // carries its requests in order, so every window decision of the start has reached the server.
    bool tray_icon_created() {
        const auto tree = run("xwininfo -display " + m_xvfb->display() + " -root -tree 2>/dev/null");
        static const std::regex window(R"x("lumenfold": \("lumenfold" "Lumenfold"\))x");
        const auto found =
            std::distance(std::sregex_iterator(tree.begin(), tree.end(), window), std::sregex_iterator());
        return found >= 2; // the program's leader window and the icon's
    }

    // The id of our icon's window inside trayer's panel, or "" while it is not embedded.
    std::string embedded_icon() {
        const auto tree = run("xwininfo -display " + m_xvfb->display() + " -name panel -tree 2>/dev/null");
        std::smatch m;
        static const std::regex window(R"x((0x[0-9a-f]+) "lumenfold": )x");
        return std::regex_search(tree, m, window) ? m[1].str() : "";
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
    ASSERT_TRUE(eventually(10s, [&] { return tray_icon_created(); }));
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

// Clients that connect to the running instance and say nothing hold up no later start.
TEST_F(AppStart, SecondStartHandsOverPastSilentConnections) {
    auto first = start({"--autostart"});
    ASSERT_TRUE(eventually(30s, [&] { return started(); })) << read_text(m_out);
    std::filesystem::path socket_path;
    for (const auto& entry : std::filesystem::directory_iterator(m_home.runtime()))
        if (entry.path().extension() == ".sock") socket_path = entry.path();
    ASSERT_FALSE(socket_path.empty());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    auto second = start();
    const auto status = second.wait(15s);
    for (const int fd : silent) close(fd);
    ASSERT_TRUE(status.has_value()) << "the second start kept running";
    EXPECT_EQ(*status, 0) << read_text(m_out);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(eventually(10s, [&] { return main_window_size() == "1180x820"; }));
}

struct OddFile {
    const char* name;
    const char* file;  // "hosts.json" or "device.json"
    const char* kind;  // what lies there instead of a regular file
    const char* line;  // the one log line that tells of it
    const char* after; // what lies there once the program has started
};

void PrintTo(const OddFile& f, std::ostream* out) { *out << f.name; }

class OddSettingsFile : public AppStart, public ::testing::WithParamInterface<OddFile> {
protected:
    void make(const std::filesystem::path& path, const std::string& kind) {
        namespace fs = std::filesystem;
        fs::create_directories(path.parent_path());
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "zero") {
            fs::create_symlink("/dev/zero", path);
        } else if (kind == "huge") {
            std::ofstream(path, std::ios::binary) << "{";
            fs::resize_file(path, 200u * 1024 * 1024);
        } else {
            fs::create_directory(path);
        }
    }

    std::string kind_of(const std::filesystem::path& path) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) return "missing";
        if (S_ISFIFO(status.st_mode)) return "fifo";
        if (S_ISLNK(status.st_mode)) return "zero";
        if (S_ISDIR(status.st_mode)) return "folder";
        return status.st_size == 200 * 1024 * 1024 ? "huge" : "regular";
    }
};

// A settings file that is no regular file of a settings file's size is not read: the start goes
// on as with an unreadable file and says so once. hosts.json stays as it lies until a save;
// device.json gets new settings at once, where a file can be written (only a regular one can).
TEST_P(OddSettingsFile, DoesNotHoldUpTheStart) {
    const auto path = m_home.app_config() / GetParam().file;
    ASSERT_NO_FATAL_FAILURE(make(path, GetParam().kind));
    auto app = start();
    ASSERT_TRUE(eventually(30s, [&] { return started(); })) << read_text(m_out);
    EXPECT_TRUE(eventually(10s, [&] { return main_window_size() == "1180x820"; })) << main_window_size();
    const auto output = read_text(m_out);
    std::size_t lines = 0;
    for (auto at = output.find(GetParam().line); at != std::string::npos; at = output.find(GetParam().line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << output;
    EXPECT_EQ(kind_of(path), GetParam().after);
    if (std::string(GetParam().after) == "regular") {
        EXPECT_NE(read_text(path).find("\"enabled\": false"), std::string::npos) << read_text(path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddSettingsFile,
    ::testing::Values(
        OddFile{"HostsFifo", "hosts.json", "fifo", "[hosts] could not read hosts.json: not a regular file", "fifo"},
        OddFile{"HostsDevZero", "hosts.json", "zero", "[hosts] could not read hosts.json: not a regular file", "zero"},
        OddFile{"HostsHuge", "hosts.json", "huge", "[hosts] could not read hosts.json: larger than 16777216 bytes",
                "huge"},
        OddFile{"HostsFolder", "hosts.json", "folder", "[hosts] could not read hosts.json: not a regular file",
                "folder"},
        OddFile{"DeviceFifo", "device.json", "fifo", "[device] could not read device.json: not a regular file", "fifo"},
        OddFile{"DeviceDevZero", "device.json", "zero", "[device] could not read device.json: not a regular file",
                "zero"},
        OddFile{"DeviceHuge", "device.json", "huge", "[device] could not read device.json: larger than 16777216 bytes",
                "regular"},
        OddFile{"DeviceFolder", "device.json", "folder", "[device] could not read device.json: not a regular file",
                "folder"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    // The complaints came while the icon was embedded, just after the start line: once it is
    // drawn inside the panel, the program has handled its embedding.
    const bool drawn = eventually(20s, [&] {
        const auto icon = embedded_icon();
        return !icon.empty() && screen_colours(icon) > 1;
    });
    kill(trayer, SIGTERM);
    waitpid(trayer, nullptr, 0);
    ASSERT_TRUE(up) << read_text(m_out);
    EXPECT_TRUE(drawn) << "the icon was not drawn inside the tray host's panel";
    // GTK's, GDK's and GLib's own complaints; the accessibility bridge's missing bus is this
    // machine's, not the program's.
    const auto output = read_text(m_out);
    static const std::regex complaint(R"((Gtk|Gdk|GdkPixbuf|GLib|GLib-GObject|GLib-GIO)-(CRITICAL|WARNING|Message))");
    EXPECT_FALSE(std::regex_search(output, complaint)) << output;
}

} // namespace
} // namespace lumenfold::testing
