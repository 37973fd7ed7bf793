#include "platform/shell/acl/registry.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::shell::acl {
namespace {

using nlohmann::json;

std::vector<std::string> strings(const json& object, const char* member) {
    if (!object.contains(member)) return {};
    return object.at(member).get<std::vector<std::string>>();
}

Scope read_scope(const json& permission) {
    Scope scope;
    if (!permission.contains("scope")) return scope;
    const json& value = permission.at("scope");
    if (value.contains("allow")) scope.allowed = value.at("allow").get<std::vector<json>>();
    if (value.contains("deny")) scope.denied = value.at("deny").get<std::vector<json>>();
    return scope;
}

Status insert_permission(PermissionManifest& manifest, std::string_view key, Permission permission) {
    std::string identifier = permission.identifier;
    if (!manifest.permissions.emplace(identifier, std::move(permission)).second)
        return fail("duplicate permission " + identifier + " in manifest " + std::string(key));
    return {};
}

// Each command gives its allow- and deny- pair; further permissions (the scope-only ones) follow.
Result<PermissionManifest> read_manifest(const json& value, std::string_view key) {
    PermissionManifest manifest;
    if (value.contains("default"))
        manifest.default_set = PermissionSet{"default", "", strings(value, "default")};
    for (const std::string& command : strings(value, "commands")) {
        std::string suffix = permission_suffix(command);
        Permission allow{.identifier = "allow-" + suffix, .commands_allowed = {command},
                         .commands_denied = {}, .scope = {}};
        Permission deny{.identifier = "deny-" + suffix, .commands_allowed = {},
                        .commands_denied = {command}, .scope = {}};
        if (auto status = insert_permission(manifest, key, std::move(allow)); !status)
            return std::unexpected(status.error());
        if (auto status = insert_permission(manifest, key, std::move(deny)); !status)
            return std::unexpected(status.error());
    }
    if (value.contains("permissions")) {
        for (const json& extra : value.at("permissions")) {
            Permission permission{.identifier = extra.at("identifier").get<std::string>(),
                                  .commands_allowed = strings(extra, "allow"),
                                  .commands_denied = strings(extra, "deny"),
                                  .scope = read_scope(extra)};
            if (auto status = insert_permission(manifest, key, std::move(permission)); !status)
                return std::unexpected(status.error());
        }
    }
    return manifest;
}

Status add_manifest(Registry& registry, const json& value) {
    auto key = value.at("key").get<std::string>();
    auto manifest = read_manifest(value, key);
    if (!manifest) return std::unexpected(manifest.error());
    if (!registry.manifests.emplace(key, std::move(*manifest)).second)
        return fail("duplicate manifest " + key);
    return {};
}

Result<json> parse(std::string_view text, std::string_view what) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return fail(std::string(what) + " is not valid JSON");
    return value;
}

} // namespace

Result<Capability> parse_capability(std::string_view text) {
    auto value = parse(text, "capability");
    if (!value) return std::unexpected(value.error());
    try {
        Capability capability;
        capability.identifier = value->at("identifier").get<std::string>();
        capability.description = value->value("description", "");
        capability.local = value->value("local", false);
        capability.remote_urls = strings(*value, "remote_urls");
        capability.windows = strings(*value, "windows");
        capability.webviews = strings(*value, "webviews");
        capability.platforms = strings(*value, "platforms");
        capability.permissions = strings(*value, "permissions");
        return capability;
    } catch (const json::exception& error) {
        return fail(std::string("capability: ") + error.what());
    }
}

Result<std::unique_ptr<Registry>> load_registry(const RegistrySources& sources) {
    auto registry = std::make_unique<Registry>();
    auto app = parse(sources.app_commands, "app commands");
    if (!app) return std::unexpected(app.error());
    auto features = parse(sources.manifests, "manifests");
    if (!features) return std::unexpected(features.error());
    try {
        if (auto status = add_manifest(*registry, *app); !status) return std::unexpected(status.error());
        for (const json& manifest : features->at("manifests")) {
            if (auto status = add_manifest(*registry, manifest); !status)
                return std::unexpected(status.error());
        }
    } catch (const json::exception& error) {
        return fail(std::string("manifests: ") + error.what());
    }
    registry->has_app_manifest = registry->manifests.contains(APP_MANIFEST_KEY);

    for (std::string_view text : sources.capabilities) {
        auto capability = parse_capability(text);
        if (!capability) return std::unexpected(capability.error());
        auto resolved = resolve_capability(*registry, *capability);
        if (!resolved) return std::unexpected(resolved.error());
        insert_grants(*registry, std::move(*resolved));
    }
    return registry;
}

} // namespace lumenfold::shell::acl
