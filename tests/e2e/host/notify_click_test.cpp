// The built program with a saved host whose page sends a note: the session's notification
// service gets it, and the service's click report takes the page to the note's path.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/fixtures/notification_server.hpp"

#include <algorithm>
#include <fstream>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path PROGRAM = LUMENFOLD_BINARY_DIR "/src/lumenfold";

// Defines the navigation hook, which reports the path it is given, then sends one note.
const char* HOST_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Test host</title></head>
<body><script>
window.lumenfoldDesktopNavigate = function (path) {
  fetch("/report?navigated=" + encodeURIComponent(path));
};
window.lumenfoldDesktop.notify({ title: "Session 1", body: "waits for you", path: "/s/1" });
</script></body></html>)";

TEST(NotifyClick, TheServicesClickTakesTheHostPageToThePath) {
    auto service = fixtures::NotificationServer::start();
    ASSERT_TRUE(service) << service.error();
    fixtures::HttpServer host({{"/", {200, "text/html; charset=utf-8", HOST_PAGE, {}}},
                               {"/public-config.json", {200, "application/json", R"({"resource":"test-host"})", {}}}});
    auto desktop = start_desktop();
    ASSERT_TRUE(desktop) << desktop.error();
    UserHome home = UserHome::make();
    std::filesystem::create_directories(home.app_config());
    std::ofstream(home.app_config() / "hosts.json", std::ios::binary)
        << "{\n  \"current\": \"" + host.origin() + "\",\n  \"hosts\": [\n    \"" + host.origin() + "\"\n  ]\n}";

    auto app = AppProcess::start(PROGRAM, {}, home, (*desktop)->display(), home.root / "stdout.txt");
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE((*service)->wait_for_calls(1, 60s)) << read_text(home.root / "stdout.txt");
    const auto note = (*service)->calls().at(0);
    EXPECT_EQ(note.app_name, "Lumenfold");
    EXPECT_EQ(note.summary, "Session 1");
    EXPECT_EQ(note.body, "waits for you");

    (*service)->invoke_action(note.id);
    const auto navigated = [&] {
        const auto requests = host.requests();
        return std::count(requests.begin(), requests.end(), "/report?navigated=%2Fs%2F1");
    };
    EXPECT_TRUE(eventually(30s, [&] { return navigated() == 1; })) << ::testing::PrintToString(host.requests());
}

} // namespace
} // namespace lumenfold::testing
