// What a page cannot do: reach the message handler itself, call through a frame, or find the
// bridge where it does not belong.

#include "src/tray/tray.hpp"
#include "tests/integration/app/host_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lumenfold::app_test {
namespace {

using PageIsolation = AppTest;

const char* NO_HANDLER =
    "window.webkit === undefined || !window.webkit.messageHandlers || !window.webkit.messageHandlers.lumenfold";

TEST_F(PageIsolation, HostPageCannotReachTheMessageHandler) {
    connect(sites().a.origin(), sites().a.origin());
    EXPECT_EQ(h().page_value(MAIN, NO_HANDLER), Json(true));
    // The page API is there, but holds no key: the relay adds it where the page cannot look.
    EXPECT_EQ(h().page_value(MAIN, "JSON.stringify(window.__LUMENFOLD__).length < 40 && "
                                   "Object.keys(window.__LUMENFOLD__).join(',')"),
              Json("core,event,__dispatch"));
}

struct FrameCase {
    const char* page;
    Json parent_handler; // what the frame found on its parent's window
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.page; }

class FramedPages : public AppTest, public ::testing::WithParamInterface<FrameCase> {};

// A frame — of the host's own origin or of another — sees no bridge, no page API and no handler,
// and its page-API-shaped call, posted to the top window, is not answered and does not run. The
// main world's own call, made after the frame's, is answered: had the frame's call gone through,
// its answer and its effect would have come first.
TEST_P(FramedPages, FrameCannotCallThroughTheTopWindow) {
    const auto a = sites().a.origin();
    connect(a, a);
    load_main(a + GetParam().page);
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__reports.length === 1"))
        << h().page_value(MAIN, "window.__reports").value_or(Json("no answer"));

    const auto report = h().page_value(MAIN, "window.__reports[0]");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["bridge"], "undefined");
    EXPECT_EQ((*report)["api"], "undefined");
    EXPECT_EQ((*report)["handler"], false);
    EXPECT_EQ((*report)["parentHandler"], GetParam().parent_handler);

    EXPECT_EQ(call("show_window"), admitted(nullptr));
    EXPECT_EQ(h().page_value(MAIN, "window.__answers"), Json::array());
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, FramedPages,
                         ::testing::Values(FrameCase{"/framed-same", Json(false)},
                                           FrameCase{"/framed-cross", Json("unreachable")}),
                         [](const auto& info) { return std::string(info.param.page).substr(8); });

TEST_F(PageIsolation, FrameOfAnotherOriginReallyIsOne) {
    // The cross case above only means something if its frame is of the other host.
    const auto a = sites().a.origin();
    connect(a, a);
    load_main(a + "/framed-cross");
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__reports.length === 1"));
    EXPECT_EQ(h().page_value(MAIN, "window.__reports[0].origin"), Json(sites().b.origin()));
}

struct PlainPage {
    const char* name;
    const char* url;
};

void PrintTo(const PlainPage& p, std::ostream* out) { *out << p.url; }

class PagesWithoutBridge : public AppTest, public ::testing::WithParamInterface<PlainPage> {};

// The bridge is only for http and https pages of a host; a chosen host does not change that.
TEST_P(PagesWithoutBridge, HaveNoBridgeObject) {
    connect(sites().a.origin(), sites().a.origin());
    std::string url = GetParam().url;
    std::filesystem::path page;
    if (url == "file:") {
        // A page of this computer's own files, made for the test.
        page = std::filesystem::temp_directory_path() / ("lumenfold-page-" + std::to_string(::getpid()) + ".html");
        std::ofstream(page) << "<!doctype html><title>file</title><p>a file page</p>";
        url = "file://" + page.string();
    }
    load_main(url);
    EXPECT_EQ(h().page_value(MAIN, "typeof window.lumenfoldDesktop"), Json("undefined"));
    EXPECT_EQ(h().page_value(MAIN, NO_HANDLER), Json(true));
    if (!page.empty()) std::filesystem::remove(page);
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesWithoutBridge,
                         ::testing::Values(PlainPage{"OwnOrigin", "lumenfold://app/index.html"},
                                           PlainPage{"AboutBlank", "about:blank"},
                                           PlainPage{"DataUrl", "data:text/html,plain"}, PlainPage{"FileUrl", "file:"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keeps a test host busy: the server answers one connection at a time, so while this idle
// connection is open, a page load from it waits (the server gives up on it after 5 seconds).
class HeldServer {
public:
    explicit HeldServer(std::uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~HeldServer() { release(); }
    bool held() const { return m_connected; }
    void release() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A page that has begun to leave for the chosen host is still the page it was until the new one
// arrives: its calls must be checked against its own address, not against the address being
// loaded, whether it goes there directly or through a redirect of its own site.
struct Leaving {
    const char* name;
    const char* path_on_b; // where page B sends itself; "/to-a" redirects to host A
};

void PrintTo(const Leaving& l, std::ostream* out) { *out << l.name; }

class PageLeavingForTheChosenHost : public AppTest, public ::testing::WithParamInterface<Leaving> {};

TEST_P(PageLeavingForTheChosenHost, IsStillCheckedAsItself) {
    const auto a = sites().a.origin();
    const auto b = sites().b.origin();
    sites().b.set("/to-a", {302, "text/plain", "", {{"Location", a + "/"}}});
    connect(a, a);
    load_main(b + "/");
    ASSERT_EQ(call("set_badge", {{"count", 1}}), not_allowed("set_badge"));

    HeldServer hold(sites().a.port());
    ASSERT_TRUE(hold.held());
    const std::string target = GetParam().path_on_b[0] == '\0' ? a + "/" : b + GetParam().path_on_b;
    ASSERT_TRUE(h().page_value(MAIN, "(location.href = " + js(target) + ", true)").has_value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!h().is_loading(MAIN) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(h().is_loading(MAIN));
    // Still host B's page, still answering, while host A's page is on its way.
    ASSERT_EQ(h().page_value(MAIN, "location.origin"), Json(b));

    EXPECT_EQ(call("set_badge", {{"count", 7}}), not_allowed("set_badge"));
    EXPECT_EQ(call("notify", {{"note", {{"title", "t"}, {"body", ""}, {"path", nullptr}}}}), not_allowed("notify"));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 0u);
    hold.release();
    EXPECT_TRUE(h().wait_for_page(MAIN, "location.href === " + js(a + "/") + " && document.readyState === 'complete'"));
}

INSTANTIATE_TEST_SUITE_P(Navigations, PageLeavingForTheChosenHost,
                         ::testing::Values(Leaving{"Directly", ""}, Leaving{"ThroughARedirect", "/to-a"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumenfold::app_test
