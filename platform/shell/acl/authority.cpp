#include "platform/shell/acl/authority.hpp"

#include "config/config_files.hpp"
#include "platform/shell/acl/registry.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::shell::acl {

Authority::Authority(std::unique_ptr<Registry> registry)
    : m_registry(registry ? std::move(registry) : std::make_unique<Registry>()) {}

Authority::~Authority() = default;

Status Authority::add_capability(const Capability& capability) {
    // The manifests never change after the registry is built, so the capability is resolved
    // before the lock is taken; only the insertion, which checks can observe, is under it.
    ResolvedCapability resolved = LF_TRY(resolve_capability(*m_registry, capability));
    std::lock_guard lock(m_mutex);
    insert_grants(*m_registry, std::move(resolved));
    return {};
}

void Authority::remove_capability(std::string_view identifier) {
    std::lock_guard lock(m_mutex);
    remove_grants(*m_registry, identifier);
}

bool Authority::admits(const CallContext& call) const {
    std::lock_guard lock(m_mutex);
    return admits_call(*m_registry, call);
}

Result<std::unique_ptr<Registry>> load_builtin_registry() {
    auto manifests = config::config_file("manifests.json");
    auto app_commands = config::config_file("app-commands.json");
    auto listed = config::config_file("capabilities.json");
    if (!manifests || !app_commands || !listed) return fail("built-in configuration is incomplete");

    RegistrySources sources{.manifests = *manifests, .app_commands = *app_commands, .capabilities = {}};
    nlohmann::json names = nlohmann::json::parse(*listed, nullptr, false);
    if (names.is_discarded() || !names.is_object() || !names.contains("capabilities") ||
        !names["capabilities"].is_array())
        return fail("capabilities.json does not list the capabilities");
    for (const nlohmann::json& name : names["capabilities"]) {
        if (!name.is_string()) return fail("capabilities.json names a capability by a non-text");
        std::string path = "capabilities/" + name.get<std::string>() + ".json";
        auto text = config::config_file(path);
        if (!text) return fail("capability file " + path + " is not built in");
        sources.capabilities.push_back(*text);
    }
    return load_registry(sources);
}

std::string refusal_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace lumenfold::shell::acl
