/*
 * Checks the Registry built for "linux": its manifests in key order with their permission counts,
 * the app manifest derived from the eighteen commands, allow and deny pairs, default sets and
 * their resolution, the scope-only URL permission, and the eight static grants. It also checks the
 * free naming helpers, the load errors that load_registry returns for broken JSON data, that
 * repeated builds agree, and the refusal message.
 */
#include "platform/shell/acl/authority.hpp"
#include "platform/shell/acl/registry.hpp"
#include "src/lib/context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lumenfold::shell::acl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The program's eighteen commands, in the order the permission table lists them.
const std::vector<std::string> APP_COMMANDS = {
    "connect_host",       "device_action", "device_info", "device_stop",   "file_open",   "file_open_saved",
    "file_save",          "forget_host",   "get_hosts",   "network_state", "notify",      "open_external",
    "open_network_login", "set_badge",     "show_window", "speech_start",  "speech_stop", "voice_typing"};

class BuiltinRegistry : public ::testing::Test {
protected:
    // A fatal ASSERT in SetUp makes gtest skip the test body, so tests never use a null registry.
    void SetUp() override {
        auto loaded = lib::load_builtin_registry("linux");
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        registry = std::move(*loaded);
    }
    // Uses at(), so a missing key throws rather than inserting an entry.
    const PermissionManifest& manifest(const std::string& key) { return registry->manifests.at(key); }
    std::unique_ptr<Registry> registry;
};

TEST_F(BuiltinRegistry, HoldsFourteenManifestsInKeyOrderWithTheirPermissionCounts) {
    // Key order puts "__app-acl__" first because '_' sorts before lowercase letters. Its 36
    // entries are 18 allow plus 18 deny. The counts sum to 381.
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"__app-acl__", 36},  {"autostart", 6},     {"core", 0},       {"core:app", 32},      {"core:event", 8},
        {"core:image", 10},   {"core:menu", 44},    {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24},
        {"core:webview", 36}, {"core:window", 158}, {"log", 2},        {"opener", 7}};
    std::vector<std::pair<std::string, std::size_t>> actual;
    for (const auto& [key, m] : registry->manifests) actual.emplace_back(key, m.permissions.size());
    EXPECT_THAT(actual, ElementsAreArray(expected));
    EXPECT_EQ(registry->permission_count(), 381u);
    EXPECT_TRUE(registry->has_app_manifest);
}

TEST_F(BuiltinRegistry, AppManifestDerivesAllowThenDenyPermissionsFromTheEighteenCommands) {
    const PermissionManifest& app = manifest("__app-acl__");
    EXPECT_FALSE(app.default_set.has_value());
    std::vector<std::string> expected_order;
    // permission_suffix turns underscores into hyphens, as in file_open_saved to file-open-saved.
    // All allow permissions come first, then all deny permissions, each group in command order.
    for (const auto& c : APP_COMMANDS) expected_order.push_back("allow-" + permission_suffix(c));
    for (const auto& c : APP_COMMANDS) expected_order.push_back("deny-" + permission_suffix(c));
    std::vector<std::string> order;
    for (const auto& [identifier, permission] : app.permissions) order.push_back(identifier);
    EXPECT_THAT(order, ElementsAreArray(expected_order));

    const Permission& allow = app.permissions.at("allow-file-open-saved");
    EXPECT_THAT(allow.commands_allowed, ElementsAre("file_open_saved"));
    EXPECT_TRUE(allow.commands_denied.empty());
    const Permission& deny = app.permissions.at("deny-file-open-saved");
    EXPECT_THAT(deny.commands_denied, ElementsAre("file_open_saved"));
    EXPECT_TRUE(deny.commands_allowed.empty());
    EXPECT_EQ(allow.scope, Scope{});
}

// Every feature permission but the scope-only one is half of an allow/deny pair named after one
// command, so a typo in the command data shows up here.
TEST_F(BuiltinRegistry, FeaturePermissionsComeInPairsNamedAfterTheirCommand) {
    for (const auto& [key, m] : registry->manifests) {
        for (const auto& [identifier, permission] : m.permissions) {
            // allow-default-urls names no command, so it is the only exception; this is also why
            // opener holds an odd count of 7.
            if (identifier == "allow-default-urls") continue;
            SCOPED_TRACE(key + ":" + identifier);
            bool allow = identifier.starts_with("allow-");
            const auto& commands = allow ? permission.commands_allowed : permission.commands_denied;
            // Each paired permission names exactly one command on its own side and none on the
            // other, and its partner must exist.
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_TRUE((allow ? permission.commands_denied : permission.commands_allowed).empty());
            std::string suffix = permission_suffix(commands[0]);
            EXPECT_EQ(identifier, (allow ? "allow-" : "deny-") + suffix);
            EXPECT_TRUE(m.permissions.contains((allow ? "deny-" : "allow-") + suffix));
        }
    }
}

TEST_F(BuiltinRegistry, DefaultSetsListTheirMembersInOrder) {
    // The core default set lists other manifests' default sets by full reference instead of naming
    // its own permissions.
    EXPECT_THAT(manifest("core").default_set->permissions,
                ElementsAre("core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                            "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                            "core:tray:default"));
    EXPECT_THAT(manifest("core:event").default_set->permissions,
                ElementsAre("allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"));
    EXPECT_THAT(manifest("core:app").default_set->permissions,
                ElementsAre("allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                            "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                            "allow-supports-multiple-windows"));
    EXPECT_THAT(manifest("opener").default_set->permissions,
                ElementsAre("allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"));
    EXPECT_THAT(manifest("autostart").default_set->permissions,
                ElementsAre("allow-enable", "allow-disable", "allow-is-enabled"));
    const auto& window = manifest("core:window").default_set->permissions;
    ASSERT_EQ(window.size(), 28u);
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    // The app manifest has no default set, so it is skipped; every other manifest has one with
    // identifier "default" and an empty description.
    for (const auto& [key, m] : registry->manifests) {
        if (key == "__app-acl__") continue;
        ASSERT_TRUE(m.default_set.has_value()) << key;
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
    }
}

// A default-set member that names no permission would make the whole set unusable.
TEST_F(BuiltinRegistry, EveryDefaultSetResolvesToPermissionsOfItsManifest) {
    const std::vector<std::pair<std::string, std::size_t>> sizes = {{"autostart", 3},
                                                                    {"core:app", 8},
                                                                    {"core:event", 4},
                                                                    {"core:image", 5},
                                                                    {"core:menu", 22},
                                                                    {"core:path", 8},
                                                                    {"core:resources", 1},
                                                                    {"core:tray", 12},
                                                                    {"core:webview", 4},
                                                                    {"core:window", 28},
                                                                    {"log", 1},
                                                                    {"opener", 3},
                                                                    {"core", 8 + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 12}};
    for (const auto& [key, size] : sizes) {
        auto resolved = resolve_reference(*registry, key + ":default");
        ASSERT_TRUE(resolved.has_value()) << resolved.error();
        EXPECT_EQ(resolved->size(), size) << key;
    }
    auto core = resolve_reference(*registry, "core:default");
    ASSERT_TRUE(core.has_value());
    // Expansion follows the set's listed order, so the first permission comes from core:path and
    // the last from core:tray.
    EXPECT_EQ(core->front().manifest_key, "core:path");
    EXPECT_EQ(core->front().permission->identifier, "allow-resolve-directory");
    EXPECT_EQ(core->back().manifest_key, "core:tray");
}

TEST_F(BuiltinRegistry, DefaultUrlsIsScopeOnly) {
    // A permission with no commands, only an allowed scope of four URL patterns and no denied
    // scope.
    const Permission& urls = manifest("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allowed.empty());
    EXPECT_TRUE(urls.commands_denied.empty());
    ASSERT_TRUE(urls.scope.allowed.has_value());
    EXPECT_EQ(nlohmann::json(*urls.scope.allowed), nlohmann::json::parse(R"([
        {"url": "mailto:*"}, {"url": "tel:*"}, {"url": "http://*"}, {"url": "https://*"}])"));
    EXPECT_FALSE(urls.scope.denied.has_value());
}

TEST_F(BuiltinRegistry, StaticCapabilitiesGiveExactlyEightLocalGrants) {
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"connect_host", "main", "picker"},        {"device_stop", "indicator", "indicator"},
        {"forget_host", "main", "picker"},         {"get_hosts", "main", "picker"},
        {"network_state", "main", "picker"},       {"open_network_login", "main", "picker"},
        {"plugin:event|listen", "main", "picker"}, {"plugin:event|unlisten", "main", "picker"}};
    std::vector<std::tuple<std::string, std::string, std::string>> actual;
    // granted_commands iterates in command key order, which gives the expected list's order. No
    // static entry denies, and every entry is local, for one window, with no webviews and an empty
    // scope.
    for (const auto& [command, grants] : registry->granted_commands) {
        EXPECT_TRUE(grants.denying.empty()) << command;
        for (const GrantedCommand& entry : grants.allowing) {
            SCOPED_TRACE(command);
            EXPECT_TRUE(entry.context.local);
            EXPECT_FALSE(entry.context.remote.has_value());
            EXPECT_TRUE(entry.webviews.empty());
            EXPECT_EQ(entry.scope, Scope{});
            ASSERT_EQ(entry.windows.size(), 1u);
            actual.emplace_back(command, entry.windows[0], entry.capability);
        }
    }
    EXPECT_THAT(actual, ElementsAreArray(expected));
    EXPECT_EQ(registry->granted_count(), 8u);
}

TEST_F(BuiltinRegistry, UnknownReferencesAreNotFound) {
    // Every failure uses the same message. "__app-acl__:default" fails because the app manifest
    // has no default set, and "allow_listen" fails because suffixes use hyphens.
    for (const char* reference : {"allow-nothing", "core:window:allow-nothing", "nope:default", "__app-acl__:default",
                                  "core:event:allow_listen", "default", "core:nope:allow-listen", ""}) {
        auto resolved = resolve_reference(*registry, reference);
        ASSERT_FALSE(resolved.has_value()) << reference;
        EXPECT_EQ(resolved.error(), "Permission " + std::string(reference) + " not found");
    }
}

TEST(PageCommandName, FeatureCommandsArePrefixedAndTheProgramsKeepTheirNames) {
    // A "core:" key loses its prefix and becomes "plugin:<name>|<command>", so "core:event" with
    // "listen" gives "plugin:event|listen". App manifest commands keep their bare names.
    EXPECT_EQ(page_command_name("core:event", "listen"), "plugin:event|listen");
    EXPECT_EQ(page_command_name("core:window", "close"), "plugin:window|close");
    EXPECT_EQ(page_command_name("opener", "open_url"), "plugin:opener|open_url");
    EXPECT_EQ(page_command_name("__app-acl__", "device_action"), "device_action");
    EXPECT_EQ(permission_suffix("file_open_saved"), "file-open-saved");
}

TEST(LoadRegistry, RejectsBrokenData) {
    // The app manifest is supplied separately from the manifest list, so a "__app-acl__" entry in
    // the list counts as a duplicate.
    const std::string app = R"({"key": "__app-acl__", "commands": ["a"]})";
    struct Case {
        const char* name;
        std::string manifests;
        std::string app_commands;
        std::string error;
    } cases[] = {
        {"not json", "{", app, "manifests is not valid JSON"},
        {"duplicate manifest", R"({"manifests": [{"key": "log", "commands": []}, {"key": "log", "commands": []}]})",
         app, "duplicate manifest log"},
        {"duplicate command", R"({"manifests": [{"key": "log", "commands": ["log", "log"]}]})", app,
         "duplicate permission allow-log in manifest log"},
        {"app manifest twice", R"({"manifests": [{"key": "__app-acl__", "commands": []}]})", app,
         "duplicate manifest __app-acl__"},
    };
    for (const Case& c : cases) {
        auto loaded = load_registry(
            {.manifests = c.manifests, .app_commands = c.app_commands, .capabilities = {}, .platform = "linux"});
        ASSERT_FALSE(loaded.has_value()) << c.name;
        EXPECT_EQ(loaded.error(), c.error) << c.name;
    }
    // The app manifest defines only command "a", giving allow-a and deny-a, so a capability asking
    // for allow-b cannot resolve.
    auto bad_capability = load_registry({.manifests = R"({"manifests": []})",
                                         .app_commands = app,
                                         .capabilities = {R"({"identifier": "x", "permissions": ["allow-b"]})"},
                                         .platform = "linux"});
    ASSERT_FALSE(bad_capability.has_value());
    EXPECT_EQ(bad_capability.error(), "Permission allow-b not found");
}

TEST(BuildRegistry, IsTheSameOnEveryCall) {
    // Two loads produce separate registries, which must agree on both counts.
    auto first = lib::load_builtin_registry("linux").value();
    auto second = lib::load_builtin_registry("linux").value();
    EXPECT_EQ(first->permission_count(), 381u);
    EXPECT_EQ(first->permission_count(), second->permission_count());
    EXPECT_EQ(first->granted_count(), second->granted_count());
}

TEST(RefusalText, NamesTheCommand) {
    EXPECT_EQ(refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

} // namespace
} // namespace lumenfold::shell::acl
