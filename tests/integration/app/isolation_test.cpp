// What a page cannot do: reach the message handler itself, call through a frame, or find the
// bridge where it does not belong.

#include "src/tray/tray.hpp"
#include "tests/integration/app/host_site.hpp"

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

class FramedPages : public AppTest, public ::testing::WithParamInterface<FrameCase> {};

// A frame — of the host's own origin or of another — sees no bridge, no page API and no handler,
// and its page-API-shaped call, posted to the top window, is not answered and does not run. The
// main world's own call, made after the frame's, is answered: had the frame's call gone through,
// its answer and its effect would have come first.
TEST_P(FramedPages, FrameCannotCallThroughTheTopWindow) {
    const auto a = sites().a.origin();
    connect(a, a);
    load_main(a + GetParam().page);
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__reports.length === 1")) << h().page_value(MAIN, "window.__reports").value_or(Json("no answer"));

    const auto report = h().page_value(MAIN, "window.__reports[0]");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["bridge"], "undefined");
    EXPECT_EQ((*report)["api"], "undefined");
    EXPECT_EQ((*report)["handler"], false);
    EXPECT_EQ((*report)["parentHandler"], GetParam().parent_handler);

    EXPECT_EQ(call("show_window"), admitted(nullptr));
    EXPECT_EQ(h().page_value(MAIN, "window.__answers"), Json::array());
    EXPECT_EQ(tray::BADGE_COUNT.load(), 0u);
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

class PagesWithoutBridge : public AppTest, public ::testing::WithParamInterface<PlainPage> {};

// The bridge is only for http and https pages of a host; a chosen host does not change that.
TEST_P(PagesWithoutBridge, HaveNoBridgeObject) {
    connect(sites().a.origin(), sites().a.origin());
    load_main(GetParam().url);
    EXPECT_EQ(h().page_value(MAIN, "typeof window.lumenfoldDesktop"), Json("undefined"));
    EXPECT_EQ(h().page_value(MAIN, NO_HANDLER), Json(true));
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesWithoutBridge,
                         ::testing::Values(PlainPage{"OwnOrigin", "lumenfold://app/index.html"},
                                           PlainPage{"AboutBlank", "about:blank"},
                                           PlainPage{"DataUrl", "data:text/html,plain"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumenfold::app_test
