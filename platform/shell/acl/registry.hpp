#pragma once

// The permission registry: the manifests of every feature that offers page commands, the
// program's own among them, and the granted commands resolved from capabilities.

#include "platform/result.hpp"
#include "platform/shell/acl/authority.hpp"
#include "platform/shell/acl/url_pattern.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::shell::acl {

// The key of the program's own manifest, whose permissions capabilities name without a key.
inline constexpr std::string_view APP_MANIFEST_KEY = "__app-acl__";

// The values a permission allows and denies to the command that reads its scope.
struct Scope {
    std::optional<std::vector<nlohmann::json>> allowed;
    std::optional<std::vector<nlohmann::json>> denied;
    friend bool operator==(const Scope&, const Scope&) = default;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    Scope scope;
};

// A named list of permission references: bare identifiers of the same manifest, or full
// references ("core:event:default") in the `core` manifest's default set.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
};

// Where a granted command holds: the own origin, or pages whose address matches one pattern.
struct GrantContext {
    bool local = false;
    std::optional<UrlPattern> remote; // set exactly when not local
};

// One grant of one command, as a capability produced it.
struct GrantedCommand {
    GrantContext context;
    std::vector<std::string> windows;  // window-label patterns
    std::vector<std::string> webviews; // web-view-label patterns
    Scope scope;
    std::string capability; // the identifier of the capability that added it
};

// The grants of one page command.
struct CommandGrants {
    std::vector<GrantedCommand> allowing;
    std::vector<GrantedCommand> denying;
};

class Registry {
public:
    // Manifests by key; `__app-acl__` sorts first.
    std::map<std::string, PermissionManifest, std::less<>> manifests;
    // Grants by page command name ("get_hosts", "plugin:event|listen").
    std::map<std::string, CommandGrants, std::less<>> granted_commands;
    // Set when the registry holds the program's own manifest, so the program's commands are
    // checked like the shell's.
    bool has_app_manifest = false;
    // The platform the program runs on: a capability restricted to other platforms grants nothing.
    std::string platform;

    // The number of permissions over every manifest.
    std::size_t permission_count() const;
    // The number of allowing and denying entries over every command.
    std::size_t granted_count() const;
};

// "allow-" or "deny-" naming: the command with every "_" written as "-".
std::string permission_suffix(std::string_view command);

// The page command name of a manifest's command: "plugin:" + key without "core:" + "|" +
// command; the program's own commands keep their names.
std::string page_command_name(std::string_view manifest_key, std::string_view command);

// The manifest's permissions that a reference stands for, as (manifest key, permission) pairs in
// order: a bare identifier of `__app-acl__`, "key:identifier", or a "key:default" set with its
// members expanded. Fails with "Permission <reference> not found" for a name the registry lacks.
struct ResolvedPermission {
    std::string manifest_key;
    const Permission* permission = nullptr;
};
Result<std::vector<ResolvedPermission>> resolve_reference(const Registry& registry, std::string_view reference);

// A capability turned into grants: allowing and denying entries per page command, in the order
// of its contexts and permissions.
struct ResolvedCapability {
    std::vector<std::pair<std::string, GrantedCommand>> allowing;
    std::vector<std::pair<std::string, GrantedCommand>> denying;
};
// Resolves without changing the registry; a capability that does not hold on the registry's
// platform resolves to nothing. Fails for an unknown reference or a remote URL that is not a URL
// pattern, on every platform.
Result<ResolvedCapability> resolve_capability(const Registry& registry, const Capability& capability);
// Adds resolved entries to the registry's lists.
void insert_grants(Registry& registry, ResolvedCapability resolved);
// Removes every entry that the capability with this identifier added.
void remove_grants(Registry& registry, std::string_view capability);

// The admission rule over the registry's grants (callers hold the authority's lock).
bool admits_call(const Registry& registry, const CallContext& call);

// The texts of the configuration files that make up a registry.
struct RegistrySources {
    std::string_view manifests;                 // {"manifests": [{key, commands, default, permissions}]}
    std::string_view app_commands;              // {"key": "__app-acl__", "commands": [...]}
    std::vector<std::string_view> capabilities; // each {"identifier", "local", "windows", ...}
    std::string_view platform;                  // the backend's: "linux", "windows"
};
// Builds the manifests, then resolves the static capabilities.
Result<std::unique_ptr<Registry>> load_registry(const RegistrySources& sources);
// Reads one capability file.
Result<Capability> parse_capability(std::string_view text);

} // namespace lumenfold::shell::acl
