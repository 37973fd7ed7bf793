/*
 * Serves the two loopback test hosts and implements the fixture that every app test here shares.
 * Building HostSites sets up each server's pages, and each server's framed pages embed the other
 * server's /frame. AppTest::SetUp loads the picker, forgets every host through the picker's own
 * commands, turns control off and zeroes the badge. The helpers connect, forget and call send
 * commands through Harness::invoke from window "main" and return the settled call object. Tests
 * compare that object against admitted, refused or not_allowed.
 */
#include "tests/integration/app/host_site.hpp"

#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "src/tray/tray.hpp"

namespace lumenfold::app_test {
namespace {

const char* HOST_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Test host</title></head>
<body><p>A test host</p></body></html>)";

// The frame reports, then forges a call exactly as the page API would post it (its arguments'
// text handed over first, where the frame may), to the top window (whose relay must ignore it:
// it did not come from that window) and to itself (where no relay runs). Answers that reach this frame are passed up, so the test would see them.
const char* FRAME_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Frame</title></head><body><p>frame</p>
<script>
(function () {
  window.addEventListener("message", function (event) {
    var d = event.data;
    if (d && d.__lumenfold === "answer") parent.postMessage({ frameAnswer: d }, "*");
  });
  window.addEventListener("lumenfold-answer", function (event) {
    parent.postMessage({ frameAnswer: { id: event.lineno, text: event.message } }, "*");
  });
  function has(w) {
    return !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.lumenfold);
  }
  var parentHandler;
  try { parentHandler = has(parent); } catch (e) { parentHandler = "unreachable"; }
  var report = {
    origin: location.origin,
    bridge: typeof window.lumenfoldDesktop,
    api: typeof window.__LUMENFOLD__,
    handler: has(window),
    parentHandler: parentHandler
  };
  function hand(w) {
    w.dispatchEvent(new ErrorEvent("lumenfold-call", { message: '{"count":7}', lineno: 9001 }));
  }
  try { hand(parent); } catch (e) {}
  hand(window);
  var forged = { __lumenfold: "call", id: 9001, cmd: "set_badge", args: { count: 7 } };
  parent.postMessage(forged, "*");
  window.postMessage(forged, "*");
  // Posted after the forged call, so the top window hears it after the call.
  parent.postMessage({ frameReport: report }, "*");
})();
</script></body></html>)";

// Listens on both answer channels: posted messages and "lumenfold-answer" ErrorEvents. From either
// channel it keeps only id 9001, the forged call's id, so an answer to the frame's call is
// recorded whichever route carried it. Answers the frame passes up arrive as frameAnswer.
// frame_url goes into the src attribute as given.
std::string framed_page(const std::string& frame_url) {
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Framed</title>
<script>
window.__reports = [];
window.__answers = [];
window.addEventListener("message", function (event) {
  var d = event.data;
  if (!d || typeof d !== "object") return;
  if (d.frameReport) window.__reports.push(d.frameReport);
  if (d.frameAnswer) window.__answers.push(d.frameAnswer);
  if (d.__lumenfold === "answer" && d.id === 9001) window.__answers.push(d);
});
window.addEventListener("lumenfold-answer", function (event) {
  if (event.lineno === 9001) window.__answers.push({ id: event.lineno, text: event.message });
});
</script></head>
<body><iframe src=")" +
           frame_url + R"("></iframe></body></html>)";
}

// `other` is taken so that /framed-cross embeds the other server's /frame, which makes its frame
// cross-origin. The config reply allows any origin, so a page of another origin can read it.
void serve_host(fixtures::HttpServer& server, const fixtures::HttpServer& other) {
    server.set("/", {200, "text/html; charset=utf-8", HOST_PAGE, {}});
    server.set("/public-config.json",
               {200, "application/json", R"({"resource":"test-host"})", {{"Access-Control-Allow-Origin", "*"}}});
    server.set("/frame", {200, "text/html; charset=utf-8", FRAME_PAGE, {}});
    server.set("/framed-same", {200, "text/html; charset=utf-8", framed_page(server.url("/frame")), {}});
    server.set("/framed-cross", {200, "text/html; charset=utf-8", framed_page(other.url("/frame")), {}});
}

} // namespace

// Both servers are members, so both exist before this body runs, and each can name the other's
// address.
HostSites::HostSites() {
    serve_host(a, b);
    serve_host(b, a);
}

// A function-local static is initialised once, on the first call, and lives until the program
// ends.
HostSites& sites() {
    static HostSites made;
    return made;
}

Json admitted(const Json& value) { return Json{{"ok", true}, {"value", value}}; }
Json refused(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }
// Produces the same text that the moving-grant test matches inside the page, "Command set_badge
// not allowed by ACL".
Json not_allowed(const std::string& command) { return refused("Command " + command + " not allowed by ACL"); }

void switch_control(Harness& h, bool on) {
    // The device state is read and switched on the app's main thread, through on_main.
    h.on_main(
        [&h, on] { device::set_control(h.app().get_state<device::Device>(device::DEVICE_TYPE_PATH), h.app(), on); });
}

void AppTest::SetUp() {
    (void)sites();
    // open_picker asserts inside a void helper, so without this wrapper SetUp would carry on after
    // it failed.
    ASSERT_NO_FATAL_FAILURE(open_picker());
    // Back to "no host chosen", through the picker's own commands, so no grant is left over.
    auto reset = h().page_value(MAIN, R"((async () => {
        const invoke = window.__LUMENFOLD__.core.invoke;
        const list = await invoke("get_hosts");
        for (const url of list.hosts) await invoke("forget_host", {url});
        if (list.current !== null) await invoke("forget_host", {url: list.current});
        return invoke("get_hosts");
    })())");
    // The script forgets each listed host and then the current one if it is still set. It must end
    // with no host, so no grant carries over into the next test.
    ASSERT_TRUE(reset.has_value());
    ASSERT_EQ(reset->dump(), R"({"current":null,"hosts":[]})");
    h().on_main([this] {
        auto& device = h().app().get_state<device::Device>(device::DEVICE_TYPE_PATH);
        // Control is only switched when it is on.
        if (device.enabled()) device::set_control(device, h().app(), false);
    });
    // Tests read the badge as an absolute count, so each test starts it from 0.
    tray::badge_of(h().app()).BADGE_COUNT.store(0);
}

void AppTest::open_picker() {
    ASSERT_TRUE(h().load(MAIN, PICKER)) << h().url_of(MAIN);
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__LUMENFOLD__ && window.__LUMENFOLD__.core"));
}

Json AppTest::connect(const std::string& address, const std::string& expected_origin) {
    auto answer = h().invoke(MAIN, "connect_host", {{"url", address}});
    // connect_host navigates the picker's own window; its answer still reaches the picker first.
    EXPECT_TRUE(answer.has_value());
    // Waiting for the bridge object as well as the address means the host page is ready for calls
    // once this returns.
    EXPECT_TRUE(h().wait_for_page(MAIN, "location.href === " + js(expected_origin + "/") +
                                            " && document.readyState === 'complete' && "
                                            "typeof window.lumenfoldDesktop === 'object'"))
        << h().url_of(MAIN);
    // With no answer the EXPECT above has already failed, and a null Json is returned.
    return answer.value_or(Json());
}

Json AppTest::forget(const std::string& url) {
    // The picker comes first, because forget_host is refused from a host page.
    open_picker();
    auto answer = h().invoke(MAIN, "forget_host", {{"url", url}});
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(Json());
}

void AppTest::load_main(const std::string& url) { ASSERT_TRUE(h().load(MAIN, url)) << h().url_of(MAIN); }

Json AppTest::call(const std::string& command, const Json& args) {
    auto answer = h().invoke(MAIN, command, args);
    EXPECT_TRUE(answer.has_value()) << command << " got no answer";
    return answer.value_or(Json());
}

} // namespace lumenfold::app_test
