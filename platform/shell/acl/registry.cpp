#include "platform/shell/acl/registry.hpp"

#include <algorithm>

namespace lumenfold::shell::acl {
namespace {

constexpr std::string_view DEFAULT_SET = "default";
// Sets name sets only through the `core` manifest, one level deep; the bound keeps a mistaken
// cycle in the data from recursing without end.
constexpr int MAX_SET_DEPTH = 4;

Status expand(const Registry& registry, std::string_view reference, std::string_view within, int depth,
              std::vector<ResolvedPermission>& out);

Status expand_in(const Registry& registry, std::string_view key, std::string_view identifier,
                 std::string_view reference, int depth, std::vector<ResolvedPermission>& out) {
    const std::string not_found = "Permission " + std::string(reference) + " not found";
    auto manifest = registry.manifests.find(key);
    if (manifest == registry.manifests.end()) return fail(not_found);
    if (identifier == DEFAULT_SET) {
        if (!manifest->second.default_set || depth >= MAX_SET_DEPTH) return fail(not_found);
        for (const std::string& member : manifest->second.default_set->permissions) {
            LF_TRY(expand(registry, member, key, depth + 1, out));
        }
        return {};
    }
    auto permission = manifest->second.permissions.find(identifier);
    if (permission == manifest->second.permissions.end()) return fail(not_found);
    out.push_back({std::string(key), &permission->second});
    return {};
}

// A reference without a colon names a permission of the manifest it appears in: the program's
// own for a capability, the set's own manifest for a set member.
Status expand(const Registry& registry, std::string_view reference, std::string_view within, int depth,
              std::vector<ResolvedPermission>& out) {
    std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) return expand_in(registry, within, reference, reference, depth, out);
    return expand_in(registry, reference.substr(0, colon), reference.substr(colon + 1), reference, depth, out);
}

} // namespace

std::size_t Registry::permission_count() const {
    std::size_t count = 0;
    for (const auto& [key, manifest] : manifests) count += manifest.permissions.size();
    return count;
}

std::size_t Registry::granted_count() const {
    std::size_t count = 0;
    for (const auto& [command, grants] : granted_commands) count += grants.allowing.size() + grants.denying.size();
    return count;
}

std::string permission_suffix(std::string_view command) {
    std::string out(command);
    std::ranges::replace(out, '_', '-');
    return out;
}

std::string page_command_name(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == APP_MANIFEST_KEY) return std::string(command);
    std::string_view feature = manifest_key;
    if (feature.starts_with("core:")) feature.remove_prefix(5);
    return "plugin:" + std::string(feature) + "|" + std::string(command);
}

Result<std::vector<ResolvedPermission>> resolve_reference(const Registry& registry, std::string_view reference) {
    std::vector<ResolvedPermission> out;
    // Bare identifiers belong to the program's own manifest only when it has one.
    if (reference.find(':') == std::string_view::npos && !registry.has_app_manifest)
        return fail("Permission " + std::string(reference) + " not found");
    LF_TRY(expand(registry, reference, APP_MANIFEST_KEY, 0, out));
    return out;
}

} // namespace lumenfold::shell::acl
