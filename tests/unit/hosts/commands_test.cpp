#include "tests/unit/lib/lib_fixture.hpp"

#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "src/hosts/hosts.hpp"

#include <gmock/gmock.h>

namespace lumenfold::lib::testing {
namespace {

using shell::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class HostCommands : public LibFixture {
protected:
    void SetUp() override {
        LibFixture::SetUp();
        ASSERT_TRUE(start());
    }
    Result<Json> picker(const std::string& command, Json args = Json::object()) { return call(PICKER, command, args); }
    std::string held_grant() {
        auto& hosts = app->get_state<hosts::Hosts>(hosts::HOSTS_TYPE_PATH);
        std::lock_guard lock(hosts.granted_mutex);
        return hosts.granted.held ? hosts.granted.held->origin + " " + hosts.granted.held->identifier : "";
    }
    bool admitted(const std::string& page, const std::string& command = "set_badge") {
        return call(page, command, {{"count", 1}}).has_value();
    }
};

TEST_F(HostCommands, GetHostsAnswersTheEmptyListWithoutWritingAFile) {
    EXPECT_EQ(picker("get_hosts").value().dump(), R"({"current":null,"hosts":[]})");
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "hosts.json"));
}

TEST_F(HostCommands, ConnectChoosesSavesGrantsAndOpensTheOrigin) {
    auto chosen = picker("connect_host", {{"url", "  HTTP://LocalHost:4410/some/path?x  "}});
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, Json("http://localhost:4410"));
    EXPECT_EQ(read_text(config_dir() / "hosts.json"),
              "{\n  \"current\": \"http://localhost:4410\",\n  \"hosts\": [\n    \"http://localhost:4410\"\n  ]\n}");
    EXPECT_EQ(main_window()->current_url(), "http://localhost:4410");
    EXPECT_EQ(held_grant(), "http://localhost:4410 host-1");
    EXPECT_TRUE(admitted("http://localhost:4410/any/page?q#f"));
    EXPECT_FALSE(admitted("http://localhost:4411/"));
    EXPECT_FALSE(admitted(PICKER));
}

TEST_F(HostCommands, ARefusedAddressChangesNothing) {
    EXPECT_EQ(picker("connect_host", {{"url", "http://192.0.2.1"}}).error(),
              "Use https:// for a host on another machine");
    EXPECT_EQ(picker("connect_host", {{"url", "ftp://x"}}).error(), "Use an http:// or https:// address");
    EXPECT_EQ(picker("connect_host", {{"url", " "}}).error(), "That isn't a web address");
    EXPECT_THAT(picker("connect_host", {{"url", 42}}).error(),
                ::testing::StartsWith("invalid args `url` for command `connect_host`"));
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "hosts.json"));
    EXPECT_EQ(held_grant(), "");
}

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

TEST_F(HostCommands, ForgettingTheChosenHostWithdrawsItsGrant) {
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    EXPECT_EQ(picker("forget_host", {{"url", "http://localhost:4410/"}}).value().dump(),
              R"({"current":"http://localhost:4410","hosts":["http://localhost:4410"]})");
    EXPECT_TRUE(admitted("http://localhost:4410/"));
    EXPECT_EQ(picker("forget_host", {{"url", "http://localhost:4410"}}).value().dump(),
              R"({"current":null,"hosts":[]})");
    EXPECT_FALSE(admitted("http://localhost:4410/"));
    EXPECT_EQ(held_grant(), "");
    EXPECT_EQ(read_text(config_dir() / "hosts.json"), "{\n  \"current\": null,\n  \"hosts\": []\n}");
}

TEST_F(HostCommands, ForgetRewritesTheFileEvenWhenNothingChanged) {
    write_config("hosts.json", "garbage");
    EXPECT_EQ(picker("forget_host", {{"url", "https://nowhere"}}).value().dump(), R"({"current":null,"hosts":[]})");
    EXPECT_EQ(read_text(config_dir() / "hosts.json"), "{\n  \"current\": null,\n  \"hosts\": []\n}");
}

TEST_F(HostCommands, AFailedSaveIsAWarningAndTheCommandStillAnswers) {
    std::filesystem::create_directories(config_dir() / "hosts.json"); // a folder where the file goes
    auto chosen = picker("connect_host", {{"url", "https://a.example"}});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(picker("get_hosts").value().dump(), R"({"current":"https://a.example","hosts":["https://a.example"]})");
    EXPECT_THAT(read_text(log_file()), HasSubstr("[WARN][lumenfold_lib::hosts] [hosts] could not save: "));
}

TEST_F(HostCommands, TheHostPageCannotChooseHosts) {
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    for (const char* command : {"connect_host", "forget_host", "get_hosts", "network_state", "open_network_login"})
        EXPECT_EQ(call("http://localhost:4410/", command, {{"url", "x"}}).error(),
                  std::string("Command ") + command + " not allowed by ACL");
}

// The host state as the set-up step reads it from hosts.json.
class HostFile : public LibFixture {
protected:
    bool admitted(const std::string& page) { return call(page, "set_badge", {{"count", 1}}).has_value(); }
};

TEST_F(HostFile, ForgettingAnOriginListedTwiceRemovesEveryCopy) {
    // Written by hand: the program itself never lists an origin twice.
    write_config("hosts.json", R"({"current":"http://localhost:4410","hosts":)"
                               R"(["http://localhost:4410","https://b.example","http://localhost:4410"]})");
    ASSERT_TRUE(start());
    EXPECT_EQ(
        call(PICKER, "get_hosts").value().dump(),
        R"({"current":"http://localhost:4410","hosts":["http://localhost:4410","https://b.example","http://localhost:4410"]})");
    EXPECT_TRUE(admitted("http://localhost:4410/"));

    EXPECT_EQ(call(PICKER, "forget_host", {{"url", "http://localhost:4410"}}).value().dump(),
              R"({"current":null,"hosts":["https://b.example"]})");
    EXPECT_EQ(read_text(config_dir() / "hosts.json"),
              "{\n  \"current\": null,\n  \"hosts\": [\n    \"https://b.example\"\n  ]\n}");
    EXPECT_FALSE(admitted("http://localhost:4410/"));
}

// Without a data folder the choice of host and the control switch work for this run and are
// written nowhere, so the next start knows neither.
TEST_F(HostFile, WithoutADataFolderNothingIsWrittenAndTheCommandsStillWork) {
    folders.fail_roaming("no home folder");
    ASSERT_TRUE(start());
    auto chosen = call(PICKER, "connect_host", {{"url", "http://localhost:4410"}});
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, Json("http://localhost:4410"));
    EXPECT_EQ(main_window()->current_url(), "http://localhost:4410");
    EXPECT_TRUE(admitted("http://localhost:4410/"));
    ASSERT_TRUE(call(PICKER, "connect_host", {{"url", "https://b.example"}}));
    EXPECT_EQ(call(PICKER, "forget_host", {{"url", "http://localhost:4410"}}).value().dump(),
              R"({"current":"https://b.example","hosts":["https://b.example"]})");
    ASSERT_TRUE(call("https://b.example/", "set_badge", {{"count", 2}}));
    auto& device = app->get_state<device::Device>(device::DEVICE_TYPE_PATH);
    EXPECT_FALSE(device.path);
    device::set_control(device, *app, true);
    EXPECT_TRUE(device.enabled());

    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.root())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("hosts.json") || name.starts_with("device.json")) written.push_back(entry.path().string());
    }
    EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
    EXPECT_THAT(read_text(log_file()), ::testing::Not(HasSubstr("could not save")));
}

// hosts.json is replaced as device.json is: through a symlink, keeping the mode, and never over
// a read-only file, whose refusal is the warning.
TEST_F(HostFile, SavingKeepsTheSymlinkAndTheModeAndLeavesAReadOnlyFile) {
    namespace fs = std::filesystem;
    const fs::path dotfiles = folders.root() / "dotfiles";
    fs::create_directories(dotfiles);
    std::ofstream(dotfiles / "hosts.json") << R"({"hosts":[]})";
    fs::permissions(dotfiles / "hosts.json", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(config_dir());
    fs::create_symlink(dotfiles / "hosts.json", config_dir() / "hosts.json");
    ASSERT_TRUE(start());

    ASSERT_TRUE(call(PICKER, "connect_host", {{"url", "https://a.example"}}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config_dir() / "hosts.json")));
    EXPECT_EQ(read_text(dotfiles / "hosts.json"),
              "{\n  \"current\": \"https://a.example\",\n  \"hosts\": [\n    \"https://a.example\"\n  ]\n}");
    EXPECT_EQ(fs::status(dotfiles / "hosts.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::permissions(dotfiles / "hosts.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(call(PICKER, "connect_host", {{"url", "https://b.example"}}));
    EXPECT_EQ(read_text(dotfiles / "hosts.json"),
              "{\n  \"current\": \"https://a.example\",\n  \"hosts\": [\n    \"https://a.example\"\n  ]\n}");
    EXPECT_THAT(read_text(log_file()), HasSubstr("[hosts] could not save: Permission denied (os error 13)"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dotfiles)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"hosts.json"});
}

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

INSTANTIATE_TEST_SUITE_P(
    Links, OpenExternal,
    ::testing::Values(LinkCase{"HTTPS://Example.COM", "https://example.com/", std::nullopt},
                      LinkCase{"mailto:someone@example.com", "mailto:someone@example.com", std::nullopt},
                      LinkCase{"file:///etc/passwd", std::nullopt, "Only web, mail and ntfy links open outside"},
                      LinkCase{"httpsx://example.com", std::nullopt, "Only web, mail and ntfy links open outside"},
                      LinkCase{"javascript:alert(1)", std::nullopt, "Only web, mail and ntfy links open outside"},
                      LinkCase{"example.com/x", std::nullopt, "relative URL without a base"},
                      LinkCase{"http://fails.example", std::nullopt, "no browser"}));

TEST_F(HostCommands, AnNtfyLinkWithoutAppOpensTheStorePage) {
    backend.fail_open_scheme("ntfy", "no handler");
    ASSERT_TRUE(picker("connect_host", {{"url", "http://localhost:4410"}}));
    ASSERT_TRUE(call("http://localhost:4410/", "open_external", {{"url", "ntfy://topic"}}));
    EXPECT_THAT(backend.opened(), ElementsAre(LUMENFOLD_NTFY_STORE_URL));
}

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
