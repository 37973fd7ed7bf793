/*
 * Checks which page calls an Authority admits, starting from the registry built for "linux", whose
 * static capabilities hold eight local grants. Helpers build capabilities for window "main" and
 * call contexts that are either the app's own page or a remote URL. A case table then checks each
 * window, origin and command pairing after the host grant is added. Further tests cover grant
 * counts, removal, all-or-nothing additions, deny precedence, label wildcards, platform filtering,
 * and reads through inspect that never see a half-applied addition.
 */
#include "platform/shell/acl/authority.hpp"
#include "platform/shell/acl/registry.hpp"
#include "src/hosts/grant.hpp"
#include "src/lib/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace lumenfold::shell::acl {
namespace {

// Written without a trailing slash. It serves both as the host grant's origin and, unchanged, as
// the page URL of remote calls.
constexpr const char* HOST = "http://localhost:4410";

// The commands of the host grant, one for each of its fourteen permissions.
const std::vector<std::string> HOST_COMMANDS = {
    "notify",        "set_badge",       "show_window",         "open_external",        "device_info",
    "device_action", "speech_start",    "speech_stop",         "voice_typing",         "file_save",
    "file_open",     "file_open_saved", "plugin:event|listen", "plugin:event|unlisten"};

// The five non-event commands that the static picker capability grants to window "main";
// registry_test lists the same entries.
const std::vector<std::string> PICKER_COMMANDS = {"get_hosts", "forget_host", "connect_host", "network_state",
                                                  "open_network_login"};

// A local capability for window "main"; tests change the fields that they are about.
Capability capability(std::string identifier, std::vector<std::string> permissions) {
    Capability c;
    c.identifier = std::move(identifier);
    // A local capability matches only calls from the app's own pages; with_remote clears this
    // flag.
    c.local = true;
    c.windows = {"main"};
    c.permissions = std::move(permissions);
    return c;
}

// Turns a capability remote-only with a single URL pattern, so it can match only pages at that URL
// and never the app's own page.
Capability with_remote(Capability c, std::string url) {
    c.local = false;
    c.remote_urls = {std::move(url)};
    return c;
}

// The URL is fixed at the app's own address and the webview label is empty, so only a window
// pattern can make such a call match.
CallContext local_call(std::string window, std::string command) {
    return {.command = std::move(command),
            .window_label = std::move(window),
            .webview_label = "",
            .local = true,
            .url = "lumenfold://app/index.html"};
}

// A call from a remote page. The URL is passed on as given, including malformed or empty text, so
// the other-origin cases can check refusals.
CallContext remote_call(std::string window, std::string url, std::string command) {
    return {.command = std::move(command),
            .window_label = std::move(window),
            .webview_label = "",
            .local = false,
            .url = std::move(url)};
}

class AuthorityTest : public ::testing::Test {
protected:
    // inspect hands the current Registry to the lambda and returns its result. The baseline count
    // is 8, from the static capabilities alone.
    std::size_t granted() const {
        return authority.inspect([](const Registry& r) { return r.granted_count(); });
    }
    // Each test gets a fresh Authority. value() throws if the builtin registry fails to load.
    Authority authority{lib::load_builtin_registry("linux").value()};
};

struct AdmissionCase {
    std::string name;
    CallContext call;
    bool admitted;
};

// Each case's name joins its group with the command, so a failing expectation shows exactly which
// pairing broke.
std::vector<AdmissionCase> admission_cases() {
    std::vector<AdmissionCase> cases;
    auto add = [&](std::string name, CallContext call, bool admitted) {
        // Elements of a braced list are evaluated left to right, so call.command is read for the
        // name before call is moved into the case.
        cases.push_back({std::move(name) + " " + call.command, std::move(call), admitted});
    };
    // The host picker: its five commands and events, nothing else.
    for (const auto& c : PICKER_COMMANDS) add("picker", local_call("main", c), true);
    add("picker", local_call("main", "plugin:event|listen"), true);
    add("picker", local_call("main", "plugin:event|unlisten"), true);
    // The picker window is refused the host's commands, the banner's device_stop, event and window
    // plugin commands it was never granted, and an unknown command.
    for (const char* c : {"notify", "device_info", "device_action", "device_stop", "show_window", "set_badge",
                          "plugin:event|emit", "plugin:window|close", "nonexistent"})
        add("picker", local_call("main", c), false);
    // The banner: device_stop and nothing else, not even events.
    add("banner", local_call("indicator", "device_stop"), true);
    // The banner window "indicator" is admitted only device_stop; even event listen and unlisten
    // are refused there.
    for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "get_hosts", "notify"})
        add("banner", local_call("indicator", c), false);
    // The chosen host's page, on any path, query and fragment of its origin.
    for (const char* url : {"http://localhost:4410", "http://localhost:4410/",
                            "http://localhost:4410/app/chat?tab=2#bottom", "HTTP://LOCALHOST:4410/x"}) {
        // Each of the four URL spellings must admit all fourteen host commands. This includes an
        // upper-case scheme and host, so origin matching must ignore case and must ignore path,
        // query and fragment.
        for (const auto& c : HOST_COMMANDS) add(std::string("host ") + url, remote_call("main", url, c), true);
    }
    // The host page is refused the picker's commands, the banner's command and any plugin command
    // outside its grant, such as emit or open_url.
    for (const char* c :
         {"connect_host", "forget_host", "get_hosts", "network_state", "open_network_login", "device_stop",
          "plugin:event|emit", "plugin:event|emit_to", "plugin:window|close", "plugin:opener|open_url"})
        add("host", remote_call("main", "http://localhost:4410/", c), false);
    // Other origins in the main window, the host origin in the banner window, the own origin.
    for (const char* url : {"http://localhost:4411/", "https://localhost:4410/", "http://127.0.0.1:4410/",
                            "ws://localhost:4410/", "http://localhost.example.com:4410/",
                            "http://example.com/?next=http://localhost:4410", "about:blank", "not a url", ""}) {
        // Each of these URLs differs from the host origin in port, scheme, host or form, or only
        // mentions it in a query. Every one is refused, even for event listen.
        add(std::string("other origin ") + url, remote_call("main", url, "notify"), false);
        add(std::string("other origin ") + url, remote_call("main", url, "plugin:event|listen"), false);
    }
    // The expected results show the host grant reaches only window "main": the same origin in
    // "indicator" or "main2" is refused.
    add("host in banner window", remote_call("indicator", "http://localhost:4410/", "notify"), false);
    add("host in banner window", remote_call("indicator", "http://localhost:4410/", "device_stop"), false);
    add("host in other window", remote_call("main2", "http://localhost:4410/", "notify"), false);
    for (const auto& c : HOST_COMMANDS) {
        // Non-plugin host commands are refused to the app's own page. Plugin event commands are
        // skipped here because the picker capability already admits them locally.
        if (!c.starts_with("plugin:")) add("own origin", local_call("main", c), false);
    }
    add("own origin", local_call("indicator", "notify"), false);
    return cases;
}

TEST_F(AuthorityTest, AdmitsEachPageOnlyWhatItsSourceGrants) {
    // Every case runs against an authority holding the static grants plus one host grant for HOST.
    ASSERT_TRUE(authority.add_capability(hosts::host_capability("host-1", HOST)).has_value());
    for (const AdmissionCase& c : admission_cases()) {
        EXPECT_EQ(authority.admits(c.call), c.admitted) << c.name;
    }
}

TEST_F(AuthorityTest, BeforeAnyHostGrantTheHostPageIsRefusedAndEightEntriesExist) {
    // With no host grant, the host page is refused every host command, while the local picker
    // still gets get_hosts.
    EXPECT_EQ(granted(), 8u);
    for (const auto& c : HOST_COMMANDS) EXPECT_FALSE(authority.admits(remote_call("main", HOST, c))) << c;
    EXPECT_TRUE(authority.admits(local_call("main", "get_hosts")));
}

TEST_F(AuthorityTest, HostGrantResolvesToOneRemoteEntryPerPermission) {
    ASSERT_TRUE(authority.add_capability(hosts::host_capability("host-1", HOST)).has_value());
    // 8 + 14: the host grant adds exactly one entry per permission.
    EXPECT_EQ(granted(), 8u + 14u);
    authority.inspect([](const Registry& r) {
        // The static capabilities grant nothing for notify, so entry 0 must be the host's remote
        // entry. The entry keeps the pattern text as given, without a trailing slash.
        const GrantedCommand& entry = r.granted_commands.at("notify").allowing.at(0);
        EXPECT_FALSE(entry.context.local);
        ASSERT_TRUE(entry.context.remote.has_value());
        EXPECT_EQ(entry.context.remote->text, HOST);
        EXPECT_EQ(entry.capability, "host-1");
        // Two entries for listen: the picker's local one and the host's remote one.
        EXPECT_EQ(r.granted_commands.at("plugin:event|listen").allowing.size(), 2u);
    });
}

TEST_F(AuthorityTest, RemoveCapabilityWithdrawsOnlyThatCapabilitysEntries) {
    ASSERT_TRUE(authority.add_capability(hosts::host_capability("host-1", HOST)).has_value());
    ASSERT_TRUE(authority.add_capability(hosts::host_capability("host-2", "https://example.com")).has_value());
    authority.remove_capability("host-1");

    // After host-1 is removed, its origin is refused even listen, which the remaining local picker
    // grant does not cover.
    EXPECT_FALSE(authority.admits(remote_call("main", HOST, "notify")));
    EXPECT_FALSE(authority.admits(remote_call("main", HOST, "plugin:event|listen")));
    EXPECT_TRUE(authority.admits(remote_call("main", "https://example.com/a", "notify")));
    EXPECT_TRUE(authority.admits(local_call("main", "plugin:event|listen")));
    // Still 8 + 14, now because host-2 contributes its own fourteen entries.
    EXPECT_EQ(granted(), 8u + 14u);

    authority.remove_capability("host-2");
    // Removing an identifier that was never added changes nothing; the count below is back to the
    // baseline.
    authority.remove_capability("host-unknown");
    EXPECT_EQ(granted(), 8u);
    EXPECT_TRUE(authority.admits(local_call("indicator", "device_stop")));
}

TEST_F(AuthorityTest, AddCapabilityFailsWholeAndAddsNothing) {
    // Each case mixes a valid permission with a bad one, or uses a URL that is not a pattern. An
    // empty error string skips the message check.
    struct Case {
        const char* name;
        Capability capability;
        std::string error;
    } cases[] = {
        {"unknown bare identifier", with_remote(capability("bad", {"allow-notify", "allow-nonexistent"}), HOST),
         "Permission allow-nonexistent not found"},
        {"unknown feature permission", capability("bad", {"allow-notify", "core:event:allow-shout"}),
         "Permission core:event:allow-shout not found"},
        {"deny permission of a feature named without key", capability("bad", {"allow-listen"}),
         "Permission allow-listen not found"},
        {"remote URL that is no pattern", with_remote(capability("bad", {"allow-notify"}), "http://localhost:99999"),
         ""},
    };
    for (const Case& c : cases) {
        auto status = authority.add_capability(c.capability);
        ASSERT_FALSE(status.has_value()) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(status.error(), c.error) << c.name;
        }
        // allow-notify is valid in most cases, yet after each failure the count stays 8 and notify
        // stays refused, so nothing from a failed capability survives.
        EXPECT_EQ(granted(), 8u) << c.name;
        EXPECT_FALSE(authority.admits(remote_call("main", HOST, "notify"))) << c.name;
        EXPECT_FALSE(authority.admits(local_call("main", "notify"))) << c.name;
    }
}

TEST_F(AuthorityTest, DefaultUrlsGrantedAloneAdmitsNothing) {
    // This permission has no commands, only a URL scope (see registry_test), so granting it, even
    // to every window, adds no entries.
    Capability urls = capability("urls", {"opener:allow-default-urls"});
    urls.remote_urls = {HOST};
    urls.windows = {"*"};
    ASSERT_TRUE(authority.add_capability(urls).has_value());
    EXPECT_EQ(granted(), 8u);
    for (const char* c : {"plugin:opener|open_url", "plugin:opener|open_path", "open_external"}) {
        EXPECT_FALSE(authority.admits(local_call("main", c))) << c;
        EXPECT_FALSE(authority.admits(remote_call("main", HOST, c))) << c;
    }
}

TEST_F(AuthorityTest, DenyingEntriesWinOverAllowingOnes) {
    // The deny entry for get_hosts in "main" wins over the picker's allow entry. Removing it
    // restores admission, while forget_host is never affected.
    Capability deny = capability("deny", {"deny-get-hosts"});
    ASSERT_TRUE(authority.add_capability(deny).has_value());
    EXPECT_FALSE(authority.admits(local_call("main", "get_hosts")));
    EXPECT_TRUE(authority.admits(local_call("main", "forget_host")));
    authority.remove_capability("deny");
    EXPECT_TRUE(authority.admits(local_call("main", "get_hosts")));
}

TEST_F(AuthorityTest, AnEventDefaultSetWouldAlsoAdmitEmit) {
    // core:event:default also includes allow-emit and allow-emit-to, so granting the default set
    // admits emit in "indicator" while "main" stays refused.
    Capability events = capability("events", {"core:event:default"});
    events.windows = {"indicator"};
    ASSERT_TRUE(authority.add_capability(events).has_value());
    EXPECT_TRUE(authority.admits(local_call("indicator", "plugin:event|emit")));
    EXPECT_TRUE(authority.admits(local_call("indicator", "plugin:event|emit_to")));
    EXPECT_FALSE(authority.admits(local_call("main", "plugin:event|emit")));
}

TEST_F(AuthorityTest, WindowPatternsMatchWholeLabelsWithWildcards) {
    Capability wild = capability("wild", {"allow-notify"});
    // The patterns must match the whole label. "pane-*" accepts "pane-" with an empty rest,
    // "tab-?" needs exactly one character, and "[ab]-view" takes a single character from the
    // class.
    wild.windows = {"pane-*", "tab-?", "[ab]-view"};
    ASSERT_TRUE(authority.add_capability(wild).has_value());
    const std::vector<std::pair<std::string, bool>> labels = {
        {"pane-", true},   {"pane-left", true}, {"xpane-left", false}, {"tab-1", true},
        {"tab-12", false}, {"tab-", false},     {"a-view", true},      {"b-view", true},
        {"c-view", false}, {"ab-view", false},  {"main", false}};
    for (const auto& [label, admitted] : labels) {
        EXPECT_EQ(authority.admits(local_call(label, "notify")), admitted) << label;
    }
}

TEST_F(AuthorityTest, WebviewPatternsAlsoAdmit) {
    Capability views = capability("views", {"allow-notify"});
    // With no window patterns, only the webview label can match; the empty label from local_call
    // fails until it is set.
    views.windows = {};
    views.webviews = {"side-*"};
    ASSERT_TRUE(authority.add_capability(views).has_value());
    CallContext call = local_call("main", "notify");
    EXPECT_FALSE(authority.admits(call));
    call.webview_label = "side-panel";
    EXPECT_TRUE(authority.admits(call));
}

TEST_F(AuthorityTest, CapabilityForAnotherPlatformAddsNothing) {
    Capability mobile = capability("mobile", {"allow-notify"});
    mobile.platforms = {"android"};
    // The authority was loaded for "linux", so a capability limited to "android" is accepted but
    // adds no entries.
    ASSERT_TRUE(authority.add_capability(mobile).has_value());
    EXPECT_EQ(granted(), 8u);
    Capability unknown = mobile;
    unknown.permissions = {"allow-unknown"};
    // Permissions are still resolved for a capability skipped by platform, so an unknown one
    // fails.
    EXPECT_FALSE(authority.add_capability(unknown).has_value());
}

// A check sees a capability either wholly added or not at all, so two commands of one grant are
// always admitted together.
TEST_F(AuthorityTest, ChecksNeverSeeHalfAnAddition) {
    std::atomic<bool> done = false;
    // Adds and removes the host grant 2000 times while the main thread reads.
    std::thread changer([&] {
        for (int i = 0; i < 2000; ++i) {
            EXPECT_TRUE(authority.add_capability(hosts::host_capability("host-x", HOST)).has_value());
            authority.remove_capability("host-x");
        }
        done = true;
    });
    const CallContext notify = remote_call("main", HOST, "notify");
    const CallContext unlisten = remote_call("main", HOST, "plugin:event|unlisten");
    int torn = 0;
    // done is atomic, so the reader's loop is guaranteed to see the writer's final store and stop.
    while (!done) {
        // Both checks run inside one inspect call, so they see the same Registry. If an addition
        // were applied in pieces, notify and unlisten could disagree, and each disagreement would
        // count as torn.
        torn += authority.inspect(
            [&](const Registry& r) { return admits_call(r, notify) != admits_call(r, unlisten) ? 1 : 0; });
    }
    changer.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace lumenfold::shell::acl
