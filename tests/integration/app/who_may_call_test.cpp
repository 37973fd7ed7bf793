// Who may call: pages that call without pause while the program, or the page itself, replaces
// the page in window "main". Every call is judged by the document that made it, listeners end
// with their document, and every call that the relay forwards is answered.

#include "src/device/action_log.hpp"
#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "src/tray/tray.hpp"
#include "tests/integration/app/host_site.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumenfold::app_test {
namespace {

// The lines of device-actions.log whose requester begins with `requester`.
std::size_t actions_by(Harness& h, const std::string& requester) {
    auto dir = h.app().app_log_dir();
    if (!dir) return 0;
    std::ifstream in(*dir / device::ACTION_LOG_FILE_NAME);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + requester) != std::string::npos) ++count;
    return count;
}

// A host page that calls the picker's commands and the host's without pause: three lanes for
// each command, each lane sending its next call as soon as the last one is answered, so calls
// arrive at every moment of a navigation while no more than twelve wait at once (a slow machine
// is not buried under a backlog). Every answer that admits a picker command is counted in the
// origin's localStorage, which outlives the page, under "own-" and the command's name.
std::string looping_page(const std::string& connect_to, const std::string& forget, const std::string& requester) {
    return R"(<!doctype html><meta charset=utf-8><title>loop</title><script>
localStorage.clear();
window.__sent = 0;
const invoke = window.__LUMENFOLD__.core.invoke;
const own = (name) => () => {
  const key = "own-" + name;
  localStorage.setItem(key, String(Number(localStorage.getItem(key) || 0) + 1));
};
const lane = (call) => {
  const next = () => {
    window.__sent += 1;
    call().then(next, next);
  };
  next();
};
for (let i = 0; i < 3; i++) {
  lane(() => invoke("connect_host", {url: )" +
           js(connect_to) + R"(}).then(own("connect_host"), () => {}));
  lane(() => invoke("get_hosts").then(own("get_hosts"), () => {}));
  lane(() => invoke("forget_host", {url: )" +
           js(forget) + R"(}).then(own("forget_host"), () => {}));
  lane(() => invoke("device_action", {action: "move", args: {x: 1, y: 1}, requester: )" +
           js(requester) + R"(}));
}
</script><p>loop</p>)";
}

const char* PLAIN_PAGE = "<!doctype html><meta charset=utf-8><title>plain</title><p>plain</p>";

constexpr int ROUNDS = 5;

class WhoMayCall : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        const auto a = sites().a.origin();
        const auto b = sites().b.origin();
        sites().a.set("/loop", {200, "text/html; charset=utf-8", looping_page(b, a, "chosen-loop"), {}});
        sites().b.set("/loop", {200, "text/html; charset=utf-8", looping_page(b, a, "intruder"), {}});
        sites().a.set("/plain", {200, "text/html; charset=utf-8", PLAIN_PAGE, {}});
        sites().b.set("/plain", {200, "text/html; charset=utf-8", PLAIN_PAGE, {}});
    }

    // Loads a looping page and waits until it has made many calls.
    void start_loop(const std::string& url) {
        load_main(url);
        ASSERT_TRUE(h().wait_for_page(MAIN, "window.__sent >= 120"));
    }

    void open_picker_from_tray() {
        h().on_main([this] { tray::on_tray_menu_event(h().app(), "host"); });
        ASSERT_TRUE(h().wait_for_page(MAIN, "location.href === " + js(PICKER) +
                                                " && document.readyState === 'complete' && window.__LUMENFOLD__"));
    }

    // What the picker's commands answered to pages of `origin`, as that origin counted it.
    Json own_answers_seen_by(const std::string& origin) {
        load_main(origin + "/plain");
        return h()
            .page_value(MAIN, "Object.keys(localStorage).filter((k) => k.startsWith('own-'))"
                              ".map((k) => k + '=' + localStorage.getItem(k))")
            .value_or(Json("no answer"));
    }

    Json hosts_now() {
        auto answer = h().invoke(MAIN, "get_hosts");
        return answer.value_or(Json("no answer"));
    }
};

// While a page of another origin calls without pause, "Change host…" brings the picker: none
// of that page's calls is admitted, neither as the picker's nor as the chosen host's.
TEST_F(WhoMayCall, OutsidePageGainsNothingWhileTheTrayOpensThePicker) {
    const auto a = sites().a.origin();
    const auto b = sites().b.origin();
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        open_picker();
        connect(a, a);
        switch_control(h(), true);
        ASSERT_NO_FATAL_FAILURE(start_loop(b + "/loop"));
        ASSERT_NO_FATAL_FAILURE(open_picker_from_tray());
        EXPECT_EQ(hosts_now(), admitted({{"current", a}, {"hosts", {a}}}));
    }
    EXPECT_EQ(actions_by(h(), "intruder"), 0u);
    EXPECT_EQ(own_answers_seen_by(b), Json::array());
}

// The chosen host's page, calling the picker's commands without pause while "Change host…"
// brings the picker, changes no host and hears none of the picker's answers.
TEST_F(WhoMayCall, ChosenHostGainsNoPickerCommandWhileTheTrayOpensThePicker) {
    const auto a = sites().a.origin();
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        open_picker();
        connect(a, a);
        ASSERT_NO_FATAL_FAILURE(start_loop(a + "/loop"));
        ASSERT_NO_FATAL_FAILURE(open_picker_from_tray());
        EXPECT_EQ(hosts_now(), admitted({{"current", a}, {"hosts", {a}}}));
    }
    EXPECT_EQ(own_answers_seen_by(a), Json::array());
}

// The picker, calling the host's commands without pause while its connect_host opens the host:
// none is admitted, before the host's page arrives or after.
TEST_F(WhoMayCall, PickerGainsNoHostCommandWhileConnectHostOpensTheHost) {
    const auto a = sites().a.origin();
    switch_control(h(), true);
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        open_picker();
        ASSERT_TRUE(h().page_value(MAIN, R"((() => {
            const invoke = window.__LUMENFOLD__.core.invoke;
            window.__sent = 0;
            setInterval(() => {
              for (let i = 0; i < 3; i++) {
                invoke("set_badge", {count: 7}).catch(() => {});
                invoke("device_action", {action: "move", args: {x: 2, y: 2}, requester: "picker-loop"})
                  .catch(() => {});
                window.__sent += 2;
              }
            }, 0);
            return true;
        })())"));
        ASSERT_TRUE(h().wait_for_page(MAIN, "window.__sent >= 120"));
        connect(a, a);
        EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 0u);
    }
    EXPECT_EQ(actions_by(h(), "picker-loop"), 0u);
}

struct ListenRace {
    const char* name;
    bool same_origin; // whether the next page is of the chosen host's origin too
};

void PrintTo(const ListenRace& c, std::ostream* out) { *out << c.name; }

class ListenersEndWithTheirDocument : public WhoMayCall, public ::testing::WithParamInterface<ListenRace> {};

// The host's page listens without pause while it leaves; the next page, which has made callbacks
// under every id that the old page could have used, hears none of the events that follow.
TEST_P(ListenersEndWithTheirDocument, NoEventReachesTheNextDocument) {
    const auto a = sites().a.origin();
    const auto next_origin = GetParam().same_origin ? a : sites().b.origin();
    auto& next_site = GetParam().same_origin ? sites().a : sites().b;
    next_site.set("/prereg", {200,
                              "text/html; charset=utf-8",
                              R"(<!doctype html><meta charset=utf-8><script>
window.__got = 0;
for (let i = 0; i < 5000; i++) window.__LUMENFOLD__.core.transformCallback(() => { window.__got++; });
</script><p>next</p>)",
                              {}});
    connect(a, a);
    ASSERT_TRUE(h().page_value(MAIN, R"((async () => {
        window.__heard = 0;
        await window.__LUMENFOLD__.event.listen("lumenfold://device-changed", () => { window.__heard++; });
        return true;
    })())"));
    switch_control(h(), true);
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__heard === 1")) << "the host's own page hears the event";

    ASSERT_TRUE(h().page_value(MAIN, R"((() => {
        const listen = window.__LUMENFOLD__.event.listen;
        setInterval(() => {
          for (let i = 0; i < 5; i++) listen("lumenfold://device-changed", () => {}).catch(() => {});
        }, 0);
        setTimeout(() => { location.href = )" +
                                         js(next_origin + "/prereg") + R"(; }, 50);
        return true;
    })())"));
    ASSERT_TRUE(h().wait_for_page(MAIN, "location.href === " + js(next_origin + "/prereg") +
                                            " && document.readyState === 'complete' && window.__got === 0"));
    for (int i = 0; i < 20; ++i) {
        switch_control(h(), false);
        switch_control(h(), true);
    }
    // The events were handed to the page before this reading, which comes after them.
    EXPECT_EQ(h().page_value(MAIN, "window.__got"), Json(0));
}

INSTANTIATE_TEST_SUITE_P(Navigations, ListenersEndWithTheirDocument,
                         ::testing::Values(ListenRace{"ToAnotherOrigin", false}, ListenRace{"ToItsOwnOrigin", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Unreadable {
    const char* name;
    const char* call; // a JavaScript expression that gives the call's promise
    const char* answer;
};

void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }

class UnreadableCalls : public WhoMayCall, public ::testing::WithParamInterface<Unreadable> {};

constexpr const char* NOT_UNICODE = "The call's text is not valid Unicode";

// A call whose text cannot be read is answered with what is wrong with it, runs nothing, and
// leaves the page's later calls working.
TEST_P(UnreadableCalls, AreAnsweredWithAnError) {
    const auto a = sites().a.origin();
    connect(a, a);
    switch_control(h(), true);
    const auto settled =
        h().page_value(MAIN, std::string("(async () => { const invoke = window.__LUMENFOLD__.core.invoke; "
                                         "return Promise.resolve(") +
                                 GetParam().call +
                                 ").then((v) => ({ok: true, value: v}), "
                                 "(e) => ({ok: false, error: String(e)})); })()");
    ASSERT_TRUE(settled.has_value()) << "no answer";
    if (std::string(GetParam().answer).empty()) {
        EXPECT_EQ((*settled)["ok"], false) << *settled;
        EXPECT_NE((*settled)["error"], "") << *settled;
    } else {
        EXPECT_EQ(*settled, refused(GetParam().answer));
    }
    EXPECT_EQ(actions_by(h(), "lone"), 0u);
    EXPECT_EQ(call("show_window"), admitted(nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, UnreadableCalls,
    ::testing::Values(
        Unreadable{"NotifyTitleHigh", R"(invoke("notify", {note: {title: "bad \ud800 x", body: "", path: null}}))",
                   NOT_UNICODE},
        Unreadable{"NotifyBodyLow", R"(invoke("notify", {note: {title: "t", body: "\udc00", path: null}}))",
                   NOT_UNICODE},
        Unreadable{"TypeTextHigh",
                   R"(invoke("device_action", {action: "type", args: {text: "a\ud83d"}, requester: "lone"}))",
                   NOT_UNICODE},
        Unreadable{"ClipboardTextLow",
                   R"(invoke("device_action", {action: "clipboard_set", args: {text: "x\udc00y"}, requester: "lone"}))",
                   NOT_UNICODE},
        Unreadable{"RunCommandHigh",
                   R"(invoke("device_action", {action: "run", args: {command: "echo \ud83d"}, requester: "lone"}))",
                   NOT_UNICODE},
        Unreadable{"RequesterLow",
                   R"(invoke("device_action", {action: "move", args: {x: 1, y: 1}, requester: "lone\udfff"}))",
                   NOT_UNICODE},
        Unreadable{"ArgumentNameHigh", R"(invoke("set_badge", {["count\udbff"]: 1}))", NOT_UNICODE},
        Unreadable{"CommandNameHigh", R"(invoke("notify\ud800", {}))", NOT_UNICODE},
        // Posted as the page API would, with a value that no JSON text can hold: it refers to itself.
        Unreadable{"ValueWithoutJsonText", R"(new Promise((resolve, reject) => {
            window.addEventListener("lumenfold-answer", (e) => {
              if (e.lineno !== 4242) return;
              const text = JSON.parse(e.message);
              if (e.colno === 1) resolve(text); else reject(text);
            });
            const args = {count: 1};
            args.self = args;
            window.postMessage({__lumenfold: "call", id: 4242, cmd: "set_badge", args}, "*");
          }))",
                   ""},
        // The same through the page API, which rejects it in the page.
        Unreadable{"CyclicValue",
                   R"(invoke("set_badge", (() => { const args = {count: 1}; args.self = args; return args; })()))",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumenfold::app_test
