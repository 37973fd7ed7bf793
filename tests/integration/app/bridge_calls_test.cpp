// What the bridge's members send, as the page API posts it on its way to the native side: the
// notification's title made text, its body "" and its path null when they are false-like, and a
// device action's args {} and requester "" when they are.

#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "tests/integration/app/host_site.hpp"

namespace lumenfold::app_test {
namespace {

struct BridgeCall {
    const char* name;
    const char* call;     // a call of a member of window.lumenfoldDesktop
    const char* expected; // the command and arguments it posted, as JSON text
};

void PrintTo(const BridgeCall& c, std::ostream* out) { *out << c.call; }

class BridgeCalls : public AppTest, public ::testing::WithParamInterface<BridgeCall> {};

// The calls that the page API posts, as {cmd, args} JSON texts, while `call` runs (the arguments'
// text is handed over apart, just before).
std::string posted_by(const std::string& call) {
    return R"((async () => {
        const seen = [];
        const texts = new Map();
        const handed = (event) => texts.set(event.lineno, event.message);
        const listener = (event) => {
            const d = event.data;
            if (event.source === window && d && d.__lumenfold === "call")
                seen.push(JSON.stringify({cmd: d.cmd, args: JSON.parse(texts.get(d.id))}));
        };
        window.addEventListener("lumenfold-call", handed);
        window.addEventListener("message", listener);
        try {
            const answer = )" +
           call + R"(;
            if (answer && typeof answer.then === "function") await answer.catch(() => {});
        } catch (error) {
            seen.push("threw " + error);
        }
        // A fire-and-forget member answers nothing to wait for: wait for its message instead.
        for (let i = 0; i < 1000 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
        window.removeEventListener("message", listener);
        window.removeEventListener("lumenfold-call", handed);
        return seen;
    })())";
}

TEST_P(BridgeCalls, SendTheShapedArguments) {
    connect(sites().a.origin(), sites().a.origin());
    EXPECT_EQ(h().page_value(MAIN, posted_by(std::string("window.lumenfoldDesktop.") + GetParam().call)),
              Json::array({GetParam().expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Members, BridgeCalls,
    ::testing::Values(
        BridgeCall{"NotifyTitleNumberNoBodyNoPath", "notify({title: 5})",
                   R"({"cmd":"notify","args":{"note":{"title":"5","body":"","path":null}}})"},
        BridgeCall{"NotifyFalseLikeBodyAndPath", "notify({title: 'Hi', body: 0, path: ''})",
                   R"({"cmd":"notify","args":{"note":{"title":"Hi","body":"","path":null}}})"},
        BridgeCall{"NotifyBodyMadeText", "notify({title: null, body: 42, path: '/chat/1'})",
                   R"({"cmd":"notify","args":{"note":{"title":"null","body":"42","path":"/chat/1"}}})"},
        BridgeCall{"NotifyTitleObjectMadeText",
                   "notify({title: {toString() { return 'obj'; }}, body: 'b', path: null})",
                   R"({"cmd":"notify","args":{"note":{"title":"obj","body":"b","path":null}}})"},
        BridgeCall{"DeviceActionOnlyAnAction", "deviceAction({action: 'screenshot'})",
                   R"({"cmd":"device_action","args":{"action":"screenshot","args":{},"requester":""}})"},
        BridgeCall{"DeviceActionFalseLikeArgsAndRequester", "deviceAction({action: 'move', args: null, requester: 0})",
                   R"({"cmd":"device_action","args":{"action":"move","args":{},"requester":""}})"},
        BridgeCall{"DeviceActionKeepsWhatIsGiven",
                   "deviceAction({action: 'move', args: {x: 1, y: 2}, requester: 'Ann'})",
                   R"({"cmd":"device_action","args":{"action":"move","args":{"x":1,"y":2},"requester":"Ann"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The shaped call is one that the native side takes: with control on, a device action given only
// its action is carried out.
using ShapedDeviceAction = AppTest;

TEST_F(ShapedDeviceAction, GivenOnlyItsActionIsCarriedOut) {
    connect(sites().a.origin(), sites().a.origin());
    h().on_main([this] {
        device::set_control(h().app().get_state<device::Device>(device::DEVICE_TYPE_PATH), h().app(), true);
    });
    EXPECT_EQ(h().page_value(MAIN, "window.lumenfoldDesktop.deviceAction({action: 'screenshot'})"
                                   ".then((r) => typeof r.data === 'string' && r.mime, (e) => 'refused: ' + e)"),
              Json("image/jpeg"));
}

} // namespace
} // namespace lumenfold::app_test
