// The built program runs a shell command for its host: the host page calls deviceAction "run",
// gets the exit code and both outputs with the answer's members in their fixed order, and the
// action log holds the command.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"

#include <regex>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;

// The page runs one command and reports the answer exactly as its promise gave it, as JSON text,
// so the order of its members survives the trip to the test.
const std::string RUN_PAGE = host_page(R"(
  var text;
  try {
    var answer = await desktop.deviceAction({
      action: "run", args: { command: "printf '%s\\n' \"$0\" h\u00e9; echo oops >&2; exit 3" }, requester: "Ann" });
    text = JSON.stringify(answer) + " " + Object.keys(answer).join(",");
  } catch (error) {
    text = "error: " + (typeof error === "string" ? error : String(error));
  }
  await reportText("run", text);
)");

using RunAction = DesktopTest;

TEST_F(RunAction, HostRunsACommandAndReadsItsAnswer) {
    fixtures::HttpServer host(host_routes(RUN_PAGE));
    auto app = start_with_host(host);
    ASSERT_TRUE(app.has_value());

    ASSERT_TRUE(eventually(40s, [&] { return reported(host, "run").has_value(); }))
        << read_text(m_out) << "\nrequests: " << ::testing::PrintToString(host.requests());
    EXPECT_EQ(*reported(host, "run"), R"({"exit_code":3,"stderr":"oops\n","stdout":"sh\nhé\n","timed_out":false} )"
                                      "exit_code,stderr,stdout,timed_out");

    // The log line carries the command as the page sent it.
    const auto log = read_text(m_home.log_dir() / "device-actions.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex("\\d+ Ann: ran: printf '%s\\\\n' \"\\$0\" h\xC3\xA9; echo oops >&2; exit 3\n")))
        << log;
}

} // namespace
} // namespace lumenfold::testing
