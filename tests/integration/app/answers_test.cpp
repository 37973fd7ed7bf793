// Every answer that holds an object, as the page's own scripts receive it: the same JSON text that
// native code wrote, byte for byte, so its members come in the order the native side gave them.
// The page writes what it received with JSON.stringify, which keeps member order; the test never
// reads the values through WebKit's own conversion, which does not.

#include "platform/shell/answer.hpp"
#include "src/device/actions/screenshot.hpp"
#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "src/device/info.hpp"
#include "src/hosts/hosts.hpp"
#include "tests/integration/app/host_site.hpp"

namespace lumenfold::app_test {
namespace {

using AnswersAsWritten = AppTest;

// What the page's `expression` settled with, written by the page itself; "" when it did not.
std::string page_text(Harness& h, const std::string& expression) {
    auto value = h.page_value(MAIN, "(async () => { try { return JSON.stringify(await (" + expression +
                                        ")); } catch (e) { return 'threw: ' + String(e); } })()");
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

TEST_F(AnswersAsWritten, DeviceInfoAndEveryDeviceActionAnswer) {
    connect(sites().a.origin(), sites().a.origin());
    switch_control(h(), true);

    const std::string info = page_text(h(), "window.lumenfoldDesktop.deviceInfo()");
    const auto native_info = device::device_info(h().app());
    ASSERT_TRUE(native_info);
    EXPECT_EQ(info, shell::Answer(*native_info).json_text());
    EXPECT_EQ(
        page_text(h(), "window.lumenfoldDesktop.deviceInfo().then((i) => [Object.keys(i), Object.keys(i.screens[0])])"),
        R"([["capabilities","id","name","platform","screens"],["height","index","primary","width"]])");

    // The screenshot's Base64 and sizes reach the page exactly as native code writes them for
    // the same (unchanging) screen.
    const std::string shot = page_text(
        h(), R"(window.lumenfoldDesktop.deviceAction({action: "screenshot", args: {screen: 0}, requester: "Ann"}))");
    auto& device = h().app().get_state<device::Device>(device::DEVICE_TYPE_PATH);
    const auto native_shot = device::capture_screenshot(device, h().app(), Json::object());
    ASSERT_TRUE(native_shot) << native_shot.error();
    const auto written = shell::strict_answer(*native_shot);
    ASSERT_TRUE(written);
    ASSERT_GT(written->json_text().size(), 10000u);
    EXPECT_TRUE(shot == written->json_text()) << "page: " << shot.substr(0, 200) << "… (" << shot.size()
                                              << " bytes)\nnative: " << written->json_text().substr(0, 200);
    EXPECT_EQ(page_text(h(), R"(window.lumenfoldDesktop.deviceAction({action: "screenshot", args: {}})
                                   .then((s) => Object.keys(s)))"),
              R"(["data","height","mime","screen_height","screen_width","width"])");

    // The other actions answer null, and a failure is its text.
    EXPECT_EQ(page_text(h(), R"(window.lumenfoldDesktop.deviceAction({action: "key", args: {keys: "shift"}}))"),
              "null");
    EXPECT_EQ(page_text(h(), R"(window.lumenfoldDesktop.deviceAction({action: "screenshot", args: {screen: 5}})
                                   .catch((e) => ({rejected: e})))"),
              R"({"rejected":"There is no screen 5; this computer has 1"})");
}

TEST_F(AnswersAsWritten, HostListsAndTheNetworkStatus) {
    connect(sites().a.origin(), sites().a.origin());
    open_picker();
    connect(sites().b.origin(), sites().b.origin());
    open_picker();
    const std::string invoke = "window.__LUMENFOLD__.core.invoke";
    const std::string list = R"({"current":")" + sites().b.origin() + R"(","hosts":[")" + sites().a.origin() +
                             R"(",")" + sites().b.origin() + R"("]})";
    EXPECT_EQ(page_text(h(), invoke + "('get_hosts')"), list);
    EXPECT_EQ(page_text(h(), invoke + "('get_hosts')"), shell::Answer(*hosts::get_hosts(h().app())).json_text());
    EXPECT_EQ(page_text(h(), invoke + "('forget_host', {url: " + js(sites().b.origin()) + "})"),
              R"({"current":null,"hosts":[")" + sites().a.origin() + R"("]})");
    // The network status keeps the order of its own members, which is not the keys' order.
    EXPECT_EQ(page_text(h(), invoke + "('network_state').then((s) => Object.keys(s))"),
              R"(["state","login_url","error"])");
}

} // namespace
} // namespace lumenfold::app_test
