// The built program driven by its host: with control switched on in device.json, the host page
// takes a screenshot, presses a key and moves the pointer through deviceAction. Each action is
// logged, raises the banner without taking the focus from the main window, and the banner hides
// itself some seconds after the last one; its Stop button switches control off, after which the
// page's next action is refused.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* BANNER_TITLE = "Claude is using this computer";
constexpr const char* CONTROL_OFF = "Control of this computer is switched off";

// The page waits for the phase the test names at /phase before each step, and reports every
// answer of its bridge to /report, one request a value.
const std::string DEVICE_PAGE =
    host_page(R"(
  async function phase(name) {
    for (;;) {
      var answer = await fetch("/phase", { cache: "no-store" });
      if ((await answer.text()) === name) return;
      await new Promise(function (done) { setTimeout(done, 100); });
    }
  }
  await report("ready", !!(desktop && desktop.deviceAction));
  await phase("act");
  var shot = await act("screenshot", { screen: 0 });
  await report("screenshot", shot.ok ? { width: shot.ok.width, height: shot.ok.height, mime: shot.ok.mime,
                                          screen_width: shot.ok.screen_width, screen_height: shot.ok.screen_height }
                                      : shot);
  await report("key", await act("key", { keys: "shift" }));
  await report("move", await act("move", { x: 10, y: 10, screen: 0 }));
  await phase("again");
  await report("again", await act("key", { keys: "shift" }));
  await phase("stopped");
  await report("refused", await act("key", { keys: "shift" }));
)",
              "\n<style>html, body { margin: 0; height: 100%; background: #2a7f3a; }</style>");

// The value the page reported under `name`, once it has.
std::optional<Json> reported_json(const fixtures::HttpServer& server, const std::string& name) {
    const auto text = reported(server, name);
    if (!text) return std::nullopt;
    try {
        return Json::parse(*text);
    } catch (const Json::exception&) {
        return Json("unreadable report: " + *text);
    }
}

struct WindowState {
    bool viewable = false;
    int width = 0;
    int height = 0;
};

class DeviceActions : public DesktopTest {
protected:
    std::string x(const std::string& command) {
        return run("DISPLAY=" + m_xvfb->display() + " " + command + " 2>/dev/null");
    }

    // The window of the size `width` whose title is exactly `title`, or with width 0 the first
    // one showing; "" while there is none. (GDK gives each program an unmapped leader window too.)
    std::string window_named(const std::string& title, int width = 0) {
        const auto ids =
            lines_of(x("xdotool search " + std::string(width ? "" : "--onlyvisible ") + "--name '^" + title + "$'"));
        for (const auto& id : ids)
            if (width == 0 || state(id).width == width) return id;
        return "";
    }

    WindowState state(const std::string& id) {
        WindowState s;
        const auto info = x("xwininfo -id " + id);
        std::smatch m;
        s.viewable = info.find("Map State: IsViewable") != std::string::npos;
        if (std::regex_search(info, m, std::regex(R"(Width: (\d+))"))) s.width = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex(R"(Height: (\d+))"))) s.height = std::stoi(m[1]);
        return s;
    }

    // The window that holds the X input focus, as XGetInputFocus answers it.
    std::string focus() {
        const auto lines = lines_of(x("xdotool getwindowfocus -f"));
        return lines.empty() ? "" : lines.front();
    }

    std::string log_text() { return read_text(m_home.log_dir() / "device-actions.log"); }
};

TEST_F(DeviceActions, HostDrivesTheComputerUntilTheBannersStopSwitchesControlOff) {
    fixtures::HttpServer host(host_routes(DEVICE_PAGE));
    host.set("/phase", {200, "text/plain", "wait", {}});
    auto app = start_with_host(host);
    ASSERT_TRUE(app.has_value());
    const auto diagnostics = [&] {
        return read_text(m_out) + "\nrequests: " + ::testing::PrintToString(host.requests());
    };

    ASSERT_TRUE(eventually(30s, [&] { return reported_json(host, "ready").has_value(); })) << diagnostics();
    ASSERT_EQ(reported_json(host, "ready"), Json(true));

    // The user works in the main window: it holds the focus before the host acts.
    std::string main_window;
    ASSERT_TRUE(eventually(10s, [&] { return !(main_window = window_named("Lumenfold")).empty(); })) << diagnostics();
    x("xdotool windowfocus " + main_window);
    ASSERT_TRUE(eventually(5s, [&] { return lines_of(x("xdotool getwindowfocus")) == std::vector{main_window}; }))
        << "focus: " << focus() << ", main window: " << main_window << "\n"
        << x("xwininfo -root -tree");
    const std::string focus_before = focus();

    const auto released = std::chrono::steady_clock::now();
    host.set("/phase", {200, "text/plain", "act", {}});
    ASSERT_TRUE(eventually(20s, [&] { return reported_json(host, "move").has_value(); })) << diagnostics();
    const auto moved = std::chrono::steady_clock::now();

    SCOPED_TRACE(diagnostics());
    const Json shot = *reported_json(host, "screenshot");
    ASSERT_TRUE(shot.contains("width")) << shot.dump();
    EXPECT_EQ(shot["mime"], "image/jpeg");
    EXPECT_GT(shot["width"].get<int>(), 0);
    EXPECT_GT(shot["height"].get<int>(), 0);
    EXPECT_EQ(shot["screen_width"], 1600);
    EXPECT_EQ(shot["screen_height"], 1000);
    EXPECT_EQ(*reported_json(host, "key"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(*reported_json(host, "move"), (Json{{"ok", nullptr}}));

    // The move went through the screenshot's scale: picture point 10,10 of a 1600 x 1000 screen.
    const double scale = 1600.0 / shot["width"].get<double>();
    const auto where = x("xdotool getmouselocation --shell");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(where, m, std::regex(R"(X=(\d+)\s+Y=(\d+))"))) << where;
    EXPECT_NEAR(std::stoi(m[1]), std::round(10 * scale), 1) << where;
    EXPECT_NEAR(std::stoi(m[2]), std::round(10 * scale), 1) << where;

    // Every action is logged, in the order the page ran them.
    const auto lines = lines_of(log_text());
    ASSERT_EQ(lines.size(), 3u) << log_text();
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d+ Ann: screenshot)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d+ Ann: pressed shift)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d+ Ann: move at 10,10)"))) << lines[2];

    // The banner shows, at its size, and the main window keeps the focus.
    std::string banner;
    ASSERT_TRUE(eventually(5s, [&] {
        banner = window_named(BANNER_TITLE, 420);
        return !banner.empty() && state(banner).viewable;
    })) << x("xwininfo -root -tree");
    const auto shown = state(banner);
    EXPECT_EQ(shown.width, 420);
    EXPECT_EQ(shown.height, 58);
    EXPECT_EQ(focus(), focus_before);
    EXPECT_NE(focus(), banner);

    // The watchdog hides it once the last action began 10 or more seconds ago; that start came
    // after the phase was released, so the hiding cannot be seen sooner than 10 s after that.
    ASSERT_TRUE(eventually(16s, [&] { return !state(banner).viewable; })) << "the banner stayed up";
    const auto hidden = std::chrono::steady_clock::now();
    EXPECT_GE(hidden - released, 10s);
    EXPECT_LE(hidden - moved, 13s);
    EXPECT_EQ(focus(), focus_before);

    // A new action shows it again; its Stop button, at its right end, switches control off.
    host.set("/phase", {200, "text/plain", "again", {}});
    ASSERT_TRUE(eventually(10s, [&] { return reported_json(host, "again").has_value(); }));
    EXPECT_EQ(*reported_json(host, "again"), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(eventually(5s, [&] { return state(banner).viewable; })) << x("xwininfo -root -tree");
    EXPECT_EQ(focus(), focus_before);

    const auto device_file = m_home.app_config() / "device.json";
    const auto control_off = [&] {
        try {
            const auto saved = Json::parse(read_text(device_file));
            return saved.at("enabled") == false;
        } catch (const Json::exception&) {
            return false;
        }
    };
    x("xdotool mousemove --window " + banner + " 380 29 click 1");
    ASSERT_TRUE(eventually(5s, control_off)) << read_text(device_file);
    const auto saved = Json::parse(read_text(device_file));
    EXPECT_EQ(saved["id"], "abc");
    EXPECT_EQ(saved["name"], "PC");
    EXPECT_TRUE(eventually(5s, [&] { return !state(banner).viewable; })) << "Stop left the banner up";

    host.set("/phase", {200, "text/plain", "stopped", {}});
    ASSERT_TRUE(eventually(10s, [&] { return reported_json(host, "refused").has_value(); }));
    EXPECT_EQ(*reported_json(host, "refused"), (Json{{"error", CONTROL_OFF}}));

    // The refused action left no line; the only one after the fourth action is the switch's own.
    const auto after = lines_of(log_text());
    ASSERT_GE(after.size(), 4u) << log_text();
    EXPECT_TRUE(std::regex_match(after[3], std::regex(R"(\d+ Ann: pressed shift)"))) << after[3];
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(), [](const auto& l) { return l.find(" Ann: ") != std::string::npos; }),
        4)
        << log_text();
}

} // namespace
} // namespace lumenfold::testing
