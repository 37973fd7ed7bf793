/*
 * Builds the access-control registry from JSON texts: the app's command manifest, a list of
 * feature manifests and any number of capability documents. Each manifest becomes a
 * PermissionManifest stored under its "key" member. It holds an allow- and a deny- permission for
 * each listed command, plus any permissions written out in full. A duplicate manifest key or
 * permission identifier fails the load. All manifests are in the registry before any capability is
 * read, because each capability is resolved against the registry and its grants are inserted into
 * it.
 */
#include "platform/shell/acl/registry.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::shell::acl {
namespace {

using nlohmann::json;

std::vector<std::string> strings(const json& object, const char* member) {
    // A missing member reads as an empty list. A member that is present but not an array of
    // strings throws a json exception, which the callers' try blocks turn into a failure.
    if (!object.contains(member)) return {};
    return object.at(member).get<std::vector<std::string>>();
}

Scope read_scope(const json& permission) {
    Scope scope;
    // A permission without "scope" gets an empty Scope. The allow and deny lists are each optional
    // and are kept as raw JSON values, unchecked here.
    if (!permission.contains("scope")) return scope;
    const json& value = permission.at("scope");
    if (value.contains("allow")) scope.allowed = value.at("allow").get<std::vector<json>>();
    if (value.contains("deny")) scope.denied = value.at("deny").get<std::vector<json>>();
    return scope;
}

Status insert_permission(PermissionManifest& manifest, std::string_view key, Permission permission) {
    // The identifier is copied first because the permission is moved into emplace, and the failure
    // message still needs it afterwards.
    std::string identifier = permission.identifier;
    // emplace keeps the first permission with a given identifier. A second one is not inserted,
    // and it fails the whole manifest.
    if (!manifest.permissions.emplace(identifier, std::move(permission)).second)
        return fail("duplicate permission " + identifier + " in manifest " + std::string(key));
    return {};
}

// Each command gives its allow- and deny- pair; further permissions (the scope-only ones) follow.
Result<PermissionManifest> read_manifest(const json& value, std::string_view key) {
    PermissionManifest manifest;
    if (value.contains("default")) manifest.default_set = PermissionSet{"default", "", strings(value, "default")};
    // Each command makes "allow-" + suffix and "deny-" + suffix, with the suffix from
    // permission_suffix. Two commands that give the same suffix collide and fail as duplicates.
    for (const std::string& command : strings(value, "commands")) {
        std::string suffix = permission_suffix(command);
        Permission allow{
            .identifier = "allow-" + suffix, .commands_allowed = {command}, .commands_denied = {}, .scope = {}};
        Permission deny{
            .identifier = "deny-" + suffix, .commands_allowed = {}, .commands_denied = {command}, .scope = {}};
        LF_TRY(insert_permission(manifest, key, std::move(allow)));
        LF_TRY(insert_permission(manifest, key, std::move(deny)));
    }
    // Written-out permissions go into the same map, so an identifier equal to a generated
    // allow-/deny- one fails as a duplicate.
    if (value.contains("permissions")) {
        for (const json& extra : value.at("permissions")) {
            // "identifier" is required, and at throws when it is absent; "allow", "deny" and
            // "scope" are optional.
            Permission permission{.identifier = extra.at("identifier").get<std::string>(),
                                  .commands_allowed = strings(extra, "allow"),
                                  .commands_denied = strings(extra, "deny"),
                                  .scope = read_scope(extra)};
            LF_TRY(insert_permission(manifest, key, std::move(permission)));
        }
    }
    return manifest;
}

Status add_manifest(Registry& registry, const json& value) {
    // The key is required. The whole manifest is read and checked before emplace, so a duplicate
    // key is only reported after the second manifest has been read in full.
    auto key = value.at("key").get<std::string>();
    if (!registry.manifests.emplace(key, LF_TRY(read_manifest(value, key))).second)
        return fail("duplicate manifest " + key);
    return {};
}

Result<json> parse(std::string_view text, std::string_view what) {
    // Exceptions are off for parsing, so invalid text yields a discarded value instead of
    // throwing. It is reported under the given name, e.g. "capability is not valid JSON".
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return fail(std::string(what) + " is not valid JSON");
    return value;
}

} // namespace

Result<Capability> parse_capability(std::string_view text) {
    const json value = LF_TRY(parse(text, "capability"));
    try {
        Capability capability;
        capability.identifier = value.at("identifier").get<std::string>();
        // Absent members default to "" and false. value() still throws when the member exists with
        // the wrong type, and the catch below reports that.
        capability.description = value.value("description", "");
        capability.local = value.value("local", false);
        capability.remote_urls = strings(value, "remote_urls");
        capability.windows = strings(value, "windows");
        capability.webviews = strings(value, "webviews");
        capability.platforms = strings(value, "platforms");
        capability.permissions = strings(value, "permissions");
        return capability;
    } catch (const json::exception& error) {
        return fail(std::string("capability: ") + error.what());
    }
}

Result<std::unique_ptr<Registry>> load_registry(const RegistrySources& sources) {
    auto registry = std::make_unique<Registry>();
    registry->platform = sources.platform;
    // Both texts are parsed before any manifest is added, so a syntax error in either one fails
    // before the registry is touched.
    const json app = LF_TRY(parse(sources.app_commands, "app commands"));
    const json features = LF_TRY(parse(sources.manifests, "manifests"));
    try {
        // The app manifest goes in first, so a feature manifest that reuses its key fails as a
        // duplicate rather than replacing it.
        LF_TRY(add_manifest(*registry, app));
        // at("manifests") throws when the member is absent, and the catch below turns that into
        // "manifests: " + the message.
        for (const json& manifest : features.at("manifests")) LF_TRY(add_manifest(*registry, manifest));
    } catch (const json::exception& error) {
        return fail(std::string("manifests: ") + error.what());
    }
    // Records whether any loaded manifest carries APP_MANIFEST_KEY.
    registry->has_app_manifest = registry->manifests.contains(APP_MANIFEST_KEY);

    // Capabilities are resolved one at a time against the registry as it stands. The first one
    // that fails to parse or resolve fails the whole load, and the partly filled registry is
    // dropped with it.
    for (std::string_view text : sources.capabilities) {
        const Capability capability = LF_TRY(parse_capability(text));
        insert_grants(*registry, LF_TRY(resolve_capability(*registry, capability)));
    }
    return registry;
}

} // namespace lumenfold::shell::acl
