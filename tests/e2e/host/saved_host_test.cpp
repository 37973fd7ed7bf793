// The built program started with a saved host list: a chosen host on this computer opens at
// start with its bridge working; a chosen plain-http host of another machine is refused by the
// address check, so the picker shows, and the saved list stays as it was.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"

#include <algorithm>
#include <regex>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;

// The picker's background, and the test host's, so a screenshot tells the two pages apart.
constexpr const char* PICKER_COLOUR = "#0E1B2C";
constexpr const char* HOST_COLOUR = "#2A7F3A";

// The host page reports what its bridge says to the test server, one request a value.
const std::string SAVED_HOST_PAGE =
    host_page(R"(
  await report("version", desktop ? desktop.version : "no bridge");
  var info;
  try { info = desktop ? await desktop.deviceInfo() : "no bridge"; } catch (error) { info = "rejected: " + error; }
  await report("deviceInfo", info);
)",
              "\n<style>html, body { margin: 0; height: 100%; background: #2a7f3a; }</style>");

class SavedHost : public DesktopTest {
protected:
    std::filesystem::path hosts_file() const { return m_home.app_config() / "hosts.json"; }

    AppProcess start() {
        auto process = AppProcess::start(PROGRAM, {}, m_home, m_xvfb->display(), m_out);
        EXPECT_TRUE(process.has_value());
        return std::move(*process);
    }

    bool started() { return read_text(m_out).find("[app] Lumenfold 0.1.0 started") != std::string::npos; }

    // The colour of one pixel of the main window's page, near its bottom left corner (where
    // neither page draws anything but its background), as "#RRGGBB"; "" while there is none.
    std::string page_colour() {
        const auto id = run("DISPLAY=" + m_xvfb->display() +
                            " xdotool search --onlyvisible --name '^Lumenfold$' 2>/dev/null | head -n 1");
        if (id.empty()) return "";
        const auto window = id.substr(0, id.find('\n'));
        const auto pixel = run("import -display " + m_xvfb->display() + " -window " + window +
                               " -crop 1x1+12+800 -depth 8 txt:- 2>/dev/null");
        std::smatch m;
        static const std::regex colour(R"((#[0-9A-Fa-f]{6}))");
        if (!std::regex_search(pixel, m, colour)) return "";
        auto text = m[1].str();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    }
};

bool saw(const fixtures::HttpServer& server, const std::string& target) {
    const auto requests = server.requests();
    return std::find(requests.begin(), requests.end(), target) != requests.end();
}

bool saw_prefix(const fixtures::HttpServer& server, const std::string& prefix) {
    const auto requests = server.requests();
    return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.starts_with(prefix); });
}

TEST_F(SavedHost, SavedLocalHostOpensAtStartWithItsBridge) {
    fixtures::HttpServer host(host_routes(SAVED_HOST_PAGE));
    const auto saved = host_list_file(host.origin());
    write_config("hosts.json", saved);

    auto app = start();
    ASSERT_TRUE(eventually(30s, [&] { return saw_prefix(host, "/report?deviceInfo="); }))
        << read_text(m_out) << "\nrequests: " << ::testing::PrintToString(host.requests());
    EXPECT_TRUE(saw(host, "/report?version=%220.1.0%22")) << ::testing::PrintToString(host.requests());
    // Control is off at a first start, so the device description is null.
    EXPECT_TRUE(saw(host, "/report?deviceInfo=null")) << ::testing::PrintToString(host.requests());
    EXPECT_TRUE(eventually(20s, [&] { return page_colour() == HOST_COLOUR; })) << page_colour();
    EXPECT_TRUE(started()) << read_text(m_out);
    // Opening the saved host is not a change of the list: the file is as it was.
    EXPECT_EQ(read_text(hosts_file()), saved);
}

TEST_F(SavedHost, SavedPlainHttpHostOfAnotherMachineIsRefused) {
    // Never contacted: the address check refuses it before any window opens it.
    const auto saved = host_list_file("http://192.0.2.1:4410");
    write_config("hosts.json", saved);

    auto app = start();
    ASSERT_TRUE(eventually(30s, [&] { return started(); })) << read_text(m_out);
    EXPECT_TRUE(eventually(20s, [&] { return page_colour() == PICKER_COLOUR; })) << page_colour();
    EXPECT_EQ(read_text(hosts_file()), saved);
    // Nothing of this machine speaks to the refused address (192.0.2.1:4410 as /proc writes it).
    EXPECT_EQ(read_text("/proc/net/tcp").find("010200C0:113A"), std::string::npos);
}

} // namespace
} // namespace lumenfold::testing
