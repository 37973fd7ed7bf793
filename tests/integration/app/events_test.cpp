// Events to pages: the host page hears lumenfold://device-changed through the bridge until it
// stops listening.

#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "tests/integration/app/host_site.hpp"

namespace lumenfold::app_test {
namespace {

using DeviceChanged = AppTest;

TEST_F(DeviceChanged, HostPageHearsTheSwitchUntilItStops) {
    connect(sites().a.origin(), sites().a.origin());
    // A second, plain listener keeps listening throughout: it shows that every event reached
    // the page, so the stopped one missed the last because it stopped.
    ASSERT_TRUE(h().page_value(MAIN, R"((async () => {
        window.__seen = [];
        window.__all = [];
        window.__stop = window.lumenfoldDesktop.onDeviceChanged((on) => window.__seen.push(on));
        await window.__LUMENFOLD__.event.listen("lumenfold://device-changed", (e) => window.__all.push(e.payload));
        return true;
    })())"));
    // The bridge's listening started before the plain one (its call went first), so both hear this.
    switch_control(h(), true);
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__all.length === 1"));
    EXPECT_EQ(h().page_value(MAIN, "window.__seen"), Json::array({true}));

    // Stopping sends unlisten; the call after it is answered once that has been done.
    ASSERT_TRUE(h().page_value(MAIN, "window.__stop()").has_value());
    EXPECT_EQ(call("show_window"), admitted(nullptr));
    switch_control(h(), false);
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__all.length === 2"));
    EXPECT_EQ(h().page_value(MAIN, "window.__all"), Json::array({true, false}));
    EXPECT_EQ(h().page_value(MAIN, "window.__seen"), Json::array({true}));
}

TEST_F(DeviceChanged, StoppingBeforeTheListeningStartedStillEndsIt) {
    connect(sites().a.origin(), sites().a.origin());
    ASSERT_TRUE(h().page_value(MAIN, R"((async () => {
        window.__seen = [];
        window.__all = [];
        window.lumenfoldDesktop.onDeviceChanged((on) => window.__seen.push(on))();
        await window.__LUMENFOLD__.event.listen("lumenfold://device-changed", (e) => window.__all.push(e.payload));
        // The bridge unlistens once its listen is answered; this call is answered after that.
        await window.__LUMENFOLD__.core.invoke("show_window");
        return true;
    })())"));
    switch_control(h(), true);
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__all.length === 1"));
    EXPECT_EQ(h().page_value(MAIN, "window.__seen"), Json::array());
}

TEST_F(DeviceChanged, PageWithoutTheGrantCannotListen) {
    const auto a = sites().a.origin();
    connect(a, a);
    EXPECT_EQ(forget(a), admitted({{"current", nullptr}, {"hosts", Json::array()}}));
    load_main(a + "/");
    EXPECT_EQ(h().page_value(MAIN, "window.__LUMENFOLD__.event.listen('lumenfold://device-changed', () => {})"
                                   ".then(() => 'listening', (e) => e)"),
              Json("Command plugin:event|listen not allowed by ACL"));
}

} // namespace
} // namespace lumenfold::app_test
