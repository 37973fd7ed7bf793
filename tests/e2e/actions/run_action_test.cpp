// The built program runs a shell command for its host: the host page calls deviceAction "run",
// gets the exit code and both outputs with the answer's members in their fixed order, and the
// action log holds the command.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <regex>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const std::filesystem::path PROGRAM = LUMENFOLD_BINARY_DIR "/src/lumenfold";

// The page runs one command and reports the answer exactly as its promise gave it, as JSON text,
// so the order of its members survives the trip to the test.
const char* HOST_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Test host</title></head>
<body><script>
(async function () {
  function report(name, value) {
    return fetch("/report?" + name + "=" + encodeURIComponent(value), { cache: "no-store" });
  }
  var text;
  try {
    var answer = await window.lumenfoldDesktop.deviceAction({
      action: "run", args: { command: "printf '%s\\n' \"$0\" h\u00e9; echo oops >&2; exit 3" }, requester: "Ann" });
    text = JSON.stringify(answer) + " " + Object.keys(answer).join(",");
  } catch (error) {
    text = "error: " + (typeof error === "string" ? error : String(error));
  }
  await report("run", text);
})();
</script></body></html>)";

TEST(RunAction, HostRunsACommandAndReadsItsAnswer) {
    auto desktop = start_desktop();
    ASSERT_TRUE(desktop) << desktop.error();
    UserHome home = UserHome::make();
    fixtures::HttpServer host({{"/", {200, "text/html; charset=utf-8", HOST_PAGE, {}}},
                               {"/public-config.json", {200, "application/json", R"({"resource":"test-host"})", {}}}});
    std::filesystem::create_directories(home.app_config());
    std::ofstream(home.app_config() / "hosts.json") << host_list_file(host.origin());
    std::ofstream(home.app_config() / "device.json") << R"({"id":"abc","name":"PC","enabled":true})";
    const auto out = home.root / "stdout.txt";
    auto app = AppProcess::start(PROGRAM, {}, home, (*desktop)->display(), out);
    ASSERT_TRUE(app.has_value());

    ASSERT_TRUE(eventually(40s, [&] { return reported(host, "run").has_value(); }))
        << read_text(out) << "\nrequests: " << ::testing::PrintToString(host.requests());
    EXPECT_EQ(*reported(host, "run"), R"({"exit_code":3,"stderr":"oops\n","stdout":"sh\nhé\n","timed_out":false} )"
                                      "exit_code,stderr,stdout,timed_out");

    // The log line carries the command as the page sent it.
    const auto log = read_text(home.log_dir() / "device-actions.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex("\\d+ Ann: ran: printf '%s\\\\n' \"\\$0\" h\xC3\xA9; echo oops >&2; exit 3\n")))
        << log;
}

} // namespace
} // namespace lumenfold::testing
