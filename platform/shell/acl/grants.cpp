#include "platform/shell/acl/label_pattern.hpp"
#include "platform/shell/acl/registry.hpp"

#include <algorithm>

namespace lumenfold::shell::acl {
namespace {

bool holds_on(const Capability& capability, std::string_view platform) {
    return capability.platforms.empty() ||
           std::ranges::find(capability.platforms, platform) != capability.platforms.end();
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const std::string& p) { return label_matches(p, label); });
}

bool entry_matches(const GrantedCommand& entry, const CallContext& call, const std::optional<text::Url>& address) {
    if (entry.context.local != call.local) return false;
    if (!entry.context.local && (!address || !entry.context.remote || !url_matches(*entry.context.remote, *address)))
        return false;
    return any_label_matches(entry.windows, call.window_label) || any_label_matches(entry.webviews, call.webview_label);
}

} // namespace

Result<ResolvedCapability> resolve_capability(const Registry& registry, const Capability& capability) {
    std::vector<GrantContext> contexts;
    if (capability.local) contexts.push_back({.local = true, .remote = std::nullopt});
    for (const std::string& url : capability.remote_urls) {
        auto pattern = LF_TRY(parse_url_pattern(url));
        contexts.push_back({.local = false, .remote = std::move(pattern)});
    }

    // Every reference is looked up before anything is produced, so an unknown one fails the
    // whole capability even on a platform where it would add nothing.
    std::vector<ResolvedPermission> permissions;
    for (const std::string& reference : capability.permissions) {
        const auto resolved = LF_TRY(resolve_reference(registry, reference));
        permissions.insert(permissions.end(), resolved.begin(), resolved.end());
    }

    ResolvedCapability out;
    if (!holds_on(capability, registry.platform)) return out;
    auto add = [&](auto& list, const std::string& key, const std::vector<std::string>& commands,
                   const Permission& permission) {
        for (const std::string& command : commands) {
            for (const GrantContext& context : contexts) {
                list.emplace_back(page_command_name(key, command), GrantedCommand{.context = context,
                                                                                  .windows = capability.windows,
                                                                                  .webviews = capability.webviews,
                                                                                  .scope = permission.scope,
                                                                                  .capability = capability.identifier});
            }
        }
    };
    for (const ResolvedPermission& p : permissions) {
        add(out.allowing, p.manifest_key, p.permission->commands_allowed, *p.permission);
        add(out.denying, p.manifest_key, p.permission->commands_denied, *p.permission);
    }
    return out;
}

void insert_grants(Registry& registry, ResolvedCapability resolved) {
    for (auto& [command, entry] : resolved.allowing)
        registry.granted_commands[command].allowing.push_back(std::move(entry));
    for (auto& [command, entry] : resolved.denying)
        registry.granted_commands[command].denying.push_back(std::move(entry));
}

void remove_grants(Registry& registry, std::string_view capability) {
    auto added_by = [&](const GrantedCommand& entry) { return entry.capability == capability; };
    for (auto it = registry.granted_commands.begin(); it != registry.granted_commands.end();) {
        std::erase_if(it->second.allowing, added_by);
        std::erase_if(it->second.denying, added_by);
        if (it->second.allowing.empty() && it->second.denying.empty()) it = registry.granted_commands.erase(it);
        else ++it;
    }
}

bool admits_call(const Registry& registry, const CallContext& call) {
    auto grants = registry.granted_commands.find(call.command);
    if (grants == registry.granted_commands.end()) return false;
    // A remote page's address is read once per call; an address that does not parse matches no
    // remote pattern.
    std::optional<text::Url> address;
    if (!call.local) {
        if (auto parsed = text::parse_url(call.url)) address = std::move(*parsed);
    }
    auto matches = [&](const GrantedCommand& entry) { return entry_matches(entry, call, address); };
    if (std::ranges::any_of(grants->second.denying, matches)) return false;
    return std::ranges::any_of(grants->second.allowing, matches);
}

} // namespace lumenfold::shell::acl
