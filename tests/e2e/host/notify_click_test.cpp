// The built program with a saved host whose page sends a note: the session's notification
// service gets it, and the service's click report takes the page to the note's path.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/fixtures/notification_server.hpp"

#include <algorithm>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;

// Defines the navigation hook, which reports the path it is given, then sends one note.
const std::string NOTIFY_PAGE = host_page(R"(
  window.lumenfoldDesktopNavigate = function (path) {
    reportText("navigated", path);
  };
  desktop.notify({ title: "Session 1", body: "waits for you", path: "/s/1" });
)");

using NotifyClick = DesktopTest;

TEST_F(NotifyClick, TheServicesClickTakesTheHostPageToThePath) {
    auto service = fixtures::NotificationServer::start();
    ASSERT_TRUE(service) << service.error();
    fixtures::HttpServer host(host_routes(NOTIFY_PAGE));
    write_config("hosts.json", host_list_file(host.origin()));

    auto app = AppProcess::start(PROGRAM, {}, m_home, m_xvfb->display(), m_out);
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE((*service)->wait_for_calls(1, 60s)) << read_text(m_out);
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
