// The chosen host's page in window "main": connect_host opens it with its bridge, the host grant
// admits the host commands and nothing of the picker's, and the grant follows the chosen host.

#include "src/hosts/address.hpp"
#include "src/hosts/grant.hpp"
#include "src/tray/tray.hpp"
#include "tests/integration/app/host_site.hpp"

#include <thread>

namespace lumenfold::app_test {
namespace {

using HostGrant = AppTest;

const Json NOTE = {{"note", {{"title", "t"}, {"body", ""}, {"path", nullptr}}}};

TEST_F(HostGrant, ConnectHostOpensTheHostInTheMainWindow) {
    const auto origin = sites().a.origin();
    EXPECT_EQ(connect(origin, origin), admitted(origin));
    EXPECT_EQ(h().url_of(MAIN), origin + "/");

    open_picker();
    const Json list = {{"current", origin}, {"hosts", {origin}}};
    EXPECT_EQ(call("get_hosts"), admitted(list));
}

TEST_F(HostGrant, ConnectHostTakesTheOriginOfWhatWasTyped) {
    const auto origin = sites().a.origin();
    EXPECT_EQ(connect("  " + origin + "/some/path?q=1//  ", origin), admitted(origin));
}

TEST_F(HostGrant, ConnectHostRefusesAPlainHttpHostOfAnotherMachine) {
    // Refused before anything is opened: the address is never contacted.
    EXPECT_EQ(call("connect_host", {{"url", "http://192.0.2.1:4410"}}),
              refused("Use https:// for a host on another machine"));
    EXPECT_EQ(h().url_of(MAIN), PICKER);
    EXPECT_EQ(call("get_hosts").dump(), R"({"ok":true,"value":{"current":null,"hosts":[]}})");
}

TEST_F(HostGrant, HostPageHasTheBridgeObject) {
    connect(sites().a.origin(), sites().a.origin());
    const auto bridge = h().page_value(MAIN, R"((() => {
        const d = window.lumenfoldDesktop;
        return {keys: Object.keys(d), types: Object.keys(d).map((k) => typeof d[k]),
                platform: d.platform, version: d.version, frozen: Object.isFrozen(d)};
    })())");
    ASSERT_TRUE(bridge.has_value());
    const Json keys = {"platform",   "version",      "notify",      "setBadge", "showWindow", "openExternal",
                       "deviceInfo", "deviceAction", "voiceTyping", "speech",   "files",      "onDeviceChanged"};
    // voiceTyping is Windows voice typing; speech and files belong to the Android app.
    const Json types = {"string",   "string",   "function",  "function",  "function",  "function",
                        "function", "function", "undefined", "undefined", "undefined", "function"};
    EXPECT_EQ((*bridge)["keys"], keys);
    EXPECT_EQ((*bridge)["types"], types);
    EXPECT_EQ((*bridge)["platform"], "linux");
    EXPECT_EQ((*bridge)["version"], "0.1.0");
    EXPECT_EQ((*bridge)["frozen"], true);
    // Frozen for real: a page cannot swap a member.
    EXPECT_EQ(h().page_value(MAIN,
                             "(() => { 'use strict'; try { window.lumenfoldDesktop.setBadge = null; return 'changed'; }"
                             " catch (e) { return e instanceof TypeError ? 'refused' : String(e); } })()"),
              Json("refused"));
}

TEST_F(HostGrant, HostCommandsAreAdmitted) {
    connect(sites().a.origin(), sites().a.origin());
    EXPECT_EQ(call("set_badge", {{"count", 4}}), admitted(nullptr));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 4u);
    EXPECT_EQ(call("show_window"), admitted(nullptr));
    EXPECT_EQ(call("notify", NOTE), admitted(nullptr));
    EXPECT_EQ(call("speech_stop"), admitted(nullptr));
    // Control is off.
    EXPECT_EQ(h().page_value(MAIN, "window.lumenfoldDesktop.deviceInfo()"), Json(nullptr));
}

TEST_F(HostGrant, BridgeMembersReachTheirCommands) {
    connect(sites().a.origin(), sites().a.origin());
    // setBadge is fire-and-forget: the call after it is answered after it ran.
    ASSERT_TRUE(h().page_value(MAIN, "window.lumenfoldDesktop.setBadge(2.9)").has_value());
    EXPECT_EQ(call("show_window"), admitted(nullptr));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 2u);
    ASSERT_TRUE(h().page_value(MAIN, "window.lumenfoldDesktop.setBadge(-3)").has_value());
    EXPECT_EQ(call("show_window"), admitted(nullptr));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 0u);
}

TEST_F(HostGrant, InvalidArgumentsGetTheShellsText) {
    connect(sites().a.origin(), sites().a.origin());
    EXPECT_EQ(call("set_badge"),
              refused("invalid args `count` for command `set_badge`: command set_badge missing required key count"));
    const auto negative = call("set_badge", {{"count", -1}});
    ASSERT_TRUE(negative.contains("error")) << negative;
    EXPECT_TRUE(negative["error"].get<std::string>().starts_with("invalid args `count` for command `set_badge`: "))
        << negative;
}

TEST_F(HostGrant, HostPageIsRefusedThePickersCommands) {
    const auto origin = sites().a.origin();
    connect(origin, origin);
    const std::vector<std::pair<std::string, Json>> cases = {
        {"connect_host", {{"url", sites().b.origin()}}},
        {"forget_host", {{"url", origin}}},
        {"get_hosts", Json::object()},
        {"network_state", Json::object()},
        {"open_network_login", {{"url", "https://example.invalid/login"}}},
        {"device_stop", Json::object()},
        {"plugin:event|emit", {{"event", "x"}, {"payload", nullptr}}},
    };
    for (const auto& [command, args] : cases) EXPECT_EQ(call(command, args), not_allowed(command)) << command;

    // Nothing of them ran: still on the host, which is still the chosen one.
    EXPECT_EQ(h().url_of(MAIN), origin + "/");
    open_picker();
    EXPECT_EQ(call("get_hosts"), admitted({{"current", origin}, {"hosts", {origin}}}));
}

TEST_F(HostGrant, ChoosingAnotherHostWithdrawsTheFirstOriginsGrant) {
    const auto a = sites().a.origin();
    const auto b = sites().b.origin();
    connect(a, a);
    open_picker();
    connect(b, b);
    EXPECT_EQ(call("set_badge", {{"count", 1}}), admitted(nullptr));

    load_main(a + "/");
    EXPECT_EQ(call("notify", NOTE), not_allowed("notify"));
    EXPECT_EQ(call("set_badge", {{"count", 9}}), not_allowed("set_badge"));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 1u);

    // A, then B, then A again: only the last grant is in force.
    open_picker();
    connect(a, a);
    EXPECT_EQ(call("set_badge", {{"count", 3}}), admitted(nullptr));
    load_main(b + "/");
    EXPECT_EQ(call("set_badge", {{"count", 8}}), not_allowed("set_badge"));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 3u);

    open_picker();
    EXPECT_EQ(call("get_hosts"), admitted({{"current", a}, {"hosts", {a, b}}}));
}

TEST_F(HostGrant, ForgettingTheChosenHostWithdrawsItsGrant) {
    const auto a = sites().a.origin();
    connect(a, a);
    EXPECT_EQ(forget(a), admitted({{"current", nullptr}, {"hosts", Json::array()}}));

    load_main(a + "/");
    EXPECT_EQ(call("notify", NOTE), not_allowed("notify"));
    EXPECT_EQ(call("set_badge", {{"count", 6}}), not_allowed("set_badge"));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 0u);
}

// The grant moves from host A to host B (as connect_host moves it, off the page-call thread) while
// A's page keeps calling: each of A's calls is admitted until A's grant is removed and refused
// from then on, none that was refused ran, and B's page is admitted once B holds the grant.
TEST_F(HostGrant, MovingTheGrantWhileTheOldPageKeepsCalling) {
    const auto a = sites().a.origin();
    const auto b = sites().b.origin();
    connect(a, a);
    ASSERT_TRUE(h().page_value(MAIN, R"((() => {
        const invoke = window.__LUMENFOLD__.core.invoke;
        window.__results = [];
        window.__odd = [];
        (async () => {
            for (let i = 1; !window.__stop; i++) {
                const answer = await invoke("set_badge", {count: i}).then(() => "ok", (e) => e);
                if (answer === "ok") window.__results.push(i);
                else if (answer === "Command set_badge not allowed by ACL") window.__results.push(-i);
                else window.__odd.push(answer);
            }
        })();
        return true;
    })())")
                    .has_value());
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__results.length >= 20"));

    auto b_address = hosts::check_host_address(b);
    ASSERT_TRUE(b_address);
    std::thread mover([&] { hosts::grant_host(h().app(), *b_address); });
    mover.join();
    ASSERT_TRUE(h().wait_for_page(MAIN, "window.__results.filter((r) => r < 0).length >= 20"));
    const auto results = h().page_value(MAIN, "(window.__stop = true, window.__results)");
    ASSERT_TRUE(results.has_value() && results->is_array());
    EXPECT_EQ(h().page_value(MAIN, "window.__odd"), Json::array());

    // Admitted 1, 2, ... k, then refused k+1, k+2, ... and never admitted again.
    std::int64_t last_admitted = 0;
    bool refused_once = false;
    for (std::size_t i = 0; i < results->size(); ++i) {
        const auto r = (*results)[i].get<std::int64_t>();
        ASSERT_EQ(r < 0 ? -r : r, static_cast<std::int64_t>(i + 1)) << *results;
        if (r > 0) {
            EXPECT_FALSE(refused_once) << "admitted after a refusal: " << *results;
            last_admitted = r;
        } else {
            refused_once = true;
        }
    }
    EXPECT_GE(last_admitted, 20);
    // The last admitted call set the badge; no refused one ran.
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), static_cast<std::uint32_t>(last_admitted));

    load_main(b + "/");
    EXPECT_EQ(call("set_badge", {{"count", 2}}), admitted(nullptr));
    load_main(a + "/");
    EXPECT_EQ(call("set_badge", {{"count", 3}}), not_allowed("set_badge"));
    EXPECT_EQ(tray::badge_of(h().app()).BADGE_COUNT.load(), 2u);
}

TEST_F(HostGrant, AnotherPageOfTheChosenOriginIsAdmitted) {
    const auto a = sites().a.origin();
    connect(a, a);
    load_main(a + "/framed-same?x=1#y");
    EXPECT_EQ(call("set_badge", {{"count", 2}}), admitted(nullptr));
}

} // namespace
} // namespace lumenfold::app_test
