/*
 * Exercises the host-picker commands through the real command router on the fake backend:
 * choosing, saving and forgetting hosts, the single origin grant, opening links outside, and the
 * network sign-in link. Each test starts the application in SetUp and sends calls as a page at
 * some URL. It then inspects hosts.json, the main window's URL, the held grant, and which calls
 * the access rules admit. The fake backend records what the system was asked to open and can be
 * made to fail for a given URL or scheme.
 */
#include "tests/unit/lib/lib_fixture.hpp"

#include "src/hosts/hosts.hpp"

#include <gmock/gmock.h>

namespace lumenfold::lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using shell::Json;

class HostCommands : public LibFixture {
protected:
    void SetUp() override {
        LibFixture::SetUp();
        ASSERT_TRUE(start());
    }
    Result<Json> picker(const std::string& command, Json args = Json::object()) { return call(PICKER, command, args); }
    // Reads the held grant under granted_mutex and returns it as "origin identifier", or "" when
    // no grant is held.
    std::string held_grant() {
        auto& hosts = app->get_state<hosts::Hosts>(hosts::HOSTS_TYPE_PATH);
        std::lock_guard lock(hosts.granted_mutex);
        return hosts.granted.held ? hosts.granted.held->origin + " " + hosts.granted.held->identifier : "";
    }
    // set_badge serves as a probe: the call succeeds only when the access rules admit the page at
    // that URL.
    bool admitted(const std::string& page, const std::string& command = "set_badge") {
        return call(page, command, {{"count", 1}}).has_value();
    }
};

// With no saved hosts, current is null and the list is empty, and answering does not create
// hosts.json.
TEST_F(HostCommands, GetHostsAnswersTheEmptyListWithoutWritingAFile) {
    EXPECT_EQ(picker("get_hosts").value().dump(), R"({"current":null,"hosts":[]})");
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "hosts.json"));
}

// The address is trimmed, its scheme and host are lowercased, and its path and query are dropped.
// That leaves the origin that is saved, loaded into the main window and granted.
TEST_F(HostCommands, ConnectChoosesSavesGrantsAndOpensTheOrigin) {
    auto chosen = picker("connect_host", {{"url", "  HTTP://LocalHost:4410/some/path?x  "}});
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, Json("http://localhost:4410"));
    EXPECT_EQ(read_file(config_dir() / "hosts.json"),
              "{\n  \"current\": \"http://localhost:4410\",\n  \"hosts\": [\n    \"http://localhost:4410\"\n  ]\n}");
    EXPECT_EQ(main_window()->current_url(), "http://localhost:4410");
    EXPECT_EQ(held_grant(), "http://localhost:4410 host-1");
    EXPECT_TRUE(admitted("http://localhost:4410/any/page?q#f"));
    EXPECT_FALSE(admitted("http://localhost:4411/"));
    EXPECT_FALSE(admitted(PICKER));
}

// Every refusal comes before any saving or granting: plain http to a non-local address, a non-web
// scheme, a blank string, and a non-string argument.
TEST_F(HostCommands, ARefusedAddressChangesNothing) {
    EXPECT_EQ(picker("connect_host", {{"url", "http://192.0.2.1"}}).error(), "Use https:// for a host on another machine");
    EXPECT_EQ(picker("connect_host", {{"url", "ftp://x"}}).error(), "Use an http:// or https:// address");
    EXPECT_EQ(picker("connect_host", {{"url", " "}}).error(), "That isn't a web address");
    EXPECT_THAT(picker("connect_host", {{"url", 42}}).error(), ::testing::StartsWith("invalid args `url` for command `connect_host`"));
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "hosts.json"));
    EXPECT_EQ(held_grant(), "");
}

// Grant identifiers count the grants issued. The third connect gets host-3 even though its origin
// once held host-1, and each new grant drops the one before it.
TEST_F(HostCommands, EachNewOriginGetsANewGrantAndOnlyTheLastStands) {
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    ASSERT_TRUE(picker("connect_host", {{"url", "https://b.example"}}));
    EXPECT_FALSE(admitted("http://localhost:4410/"));
    EXPECT_TRUE(admitted("https://b.example/"));
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    EXPECT_EQ(held_grant(), "http://localhost:4410 host-3");
    EXPECT_FALSE(admitted("https://b.example/"));
    // The same origin again keeps its grant; the list keeps its order.
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410/"}}));
    EXPECT_EQ(held_grant(), "http://localhost:4410 host-3");
    EXPECT_EQ(picker("get_hosts").value().dump(),
              R"({"current":"http://localhost:4410","hosts":["http://localhost:4410","https://b.example"]})");
}

// forget_host compares the address as given. The trailing-slash form matches no saved entry, so
// the host and its grant stay. The bare origin removes the host, clears current and withdraws the
// grant.
TEST_F(HostCommands, ForgettingTheChosenHostWithdrawsItsGrant) {
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    EXPECT_EQ(picker("forget_host", {{"url", "http://localhost:4410/"}}).value().dump(),
              R"({"current":"http://localhost:4410","hosts":["http://localhost:4410"]})");
    EXPECT_TRUE(admitted("http://localhost:4410/"));
    EXPECT_EQ(picker("forget_host", {{"url", "http://localhost:4410"}}).value().dump(), R"({"current":null,"hosts":[]})");
    EXPECT_FALSE(admitted("http://localhost:4410/"));
    EXPECT_EQ(held_grant(), "");
    EXPECT_EQ(read_file(config_dir() / "hosts.json"), "{\n  \"current\": null,\n  \"hosts\": []\n}");
}

// An unreadable hosts.json reads as an empty list, and forget writes the file back even though it
// removed nothing.
TEST_F(HostCommands, ForgetRemovesEveryCopyAndRewritesTheFileEvenWhenNothingChanged) {
    write_config("hosts.json", "garbage");
    EXPECT_EQ(picker("forget_host", {{"url", "https://nowhere"}}).value().dump(), R"({"current":null,"hosts":[]})");
    EXPECT_EQ(read_file(config_dir() / "hosts.json"), "{\n  \"current\": null,\n  \"hosts\": []\n}");
}

// A directory at the file's path makes the save fail. The choice still holds in memory, and the
// failure shows only as a warning in the log.
TEST_F(HostCommands, AFailedSaveIsAWarningAndTheCommandStillAnswers) {
    std::filesystem::create_directories(config_dir() / "hosts.json"); // a folder where the file goes
    auto chosen = picker("connect_host", {{"url", "https://a.example"}});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(picker("get_hosts").value().dump(), R"({"current":"https://a.example","hosts":["https://a.example"]})");
    EXPECT_THAT(read_file(log_file()), HasSubstr("[WARN][lumenfold_lib::hosts] [hosts] could not save: "));
}

// Holding the grant does not admit the host page to any picker command; each is refused with the
// router's ACL message.
TEST_F(HostCommands, TheHostPageCannotChooseHosts) {
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    for (const char* command : {"connect_host", "forget_host", "get_hosts", "network_state", "open_network_login"})
        EXPECT_EQ(call("http://localhost:4410/", command, {{"url", "x"}}).error(),
                  std::string("Command ") + command + " not allowed by ACL");
}

// One open_external case: the link as the page sends it, the string the system should be handed if
// any, and the expected error if any.
struct LinkCase {
    const char* url;
    std::optional<const char*> opened; // what the system was handed, if anything
    std::optional<const char*> error;
};

class OpenExternal : public HostCommands, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(OpenExternal, OpensWebMailAndNtfyLinksInTheParsersForm) {
    const auto& c = GetParam();
    backend.fail_open_url("http://fails.example/", "no browser");
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    auto answer = call("http://localhost:4410/", "open_external", {{"url", c.url}});
    if (c.error) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), *c.error);
    } else {
        ASSERT_TRUE(answer) << answer.error();
    }
    // The fake opener keeps only what the system took.
    if (c.opened) EXPECT_THAT(backend.opened(), ElementsAre(std::string(*c.opened)));
    else EXPECT_TRUE(backend.opened().empty());
}

// The first case shows the parser's form: lowercased scheme and host with a slash added. mailto
// passes as written, and a string without a scheme fails to parse. When the opener fails, its
// message comes back and nothing counts as opened.
INSTANTIATE_TEST_SUITE_P(
    Links, OpenExternal,
    ::testing::Values(LinkCase{"HTTPS://Example.COM", "https://example.com/", std::nullopt},
                      LinkCase{"mailto:someone@example.com", "mailto:someone@example.com", std::nullopt},
                      LinkCase{"file:///etc/passwd", std::nullopt, "Only web, mail and ntfy links open outside"},
                      LinkCase{"httpsx://example.com", std::nullopt, "Only web, mail and ntfy links open outside"},
                      LinkCase{"javascript:alert(1)", std::nullopt, "Only web, mail and ntfy links open outside"},
                      LinkCase{"example.com/x", std::nullopt, "relative URL without a base"},
                      LinkCase{"http://fails.example", std::nullopt, "no browser"}));

// When opening the ntfy link fails, the store page is opened instead, and it is the only thing
// recorded.
TEST_F(HostCommands, AnNtfyLinkWithoutAppOpensTheStorePage) {
    backend.fail_open_scheme("ntfy", "no handler");
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    ASSERT_TRUE(call("http://localhost:4410/", "open_external", {{"url", "ntfy://topic"}}));
    EXPECT_THAT(backend.opened(), ElementsAre(LUMENFOLD_NTFY_STORE_URL));
}

// A link passes only if it continues past the server URL with a path. The bare server URL, an http
// form, a host in capitals, and a lookalike host that merely begins with the server string are all
// refused. The path's case and the query pass through unchanged.
TEST_F(HostCommands, OnlyTheCoordinationServersSignInLinksOpen) {
    const std::string server = LUMENFOLD_COORDINATION_SERVER_URL;
    const std::string refused = "That isn't a Lumenfold network sign-in link";
    EXPECT_EQ(picker("open_network_login", {{"url", server}}).error(), refused);
    EXPECT_EQ(picker("open_network_login", {{"url", "http" + server.substr(5) + "/x"}}).error(), refused);
    EXPECT_EQ(picker("open_network_login", {{"url", "https://LOGIN.lumenfold.net/a"}}).error(), refused);
    EXPECT_EQ(picker("open_network_login", {{"url", server + ".evil.example/a"}}).error(), refused);
    ASSERT_TRUE(picker("open_network_login", {{"url", server + "/a/B?c=1"}}));
    EXPECT_THAT(backend.opened(), ElementsAre(server + "/a/B?c=1"));
}

} // namespace
} // namespace lumenfold::lib::testing
