#include "platform/shell/acl/authority.hpp"

#include "platform/shell/acl/registry.hpp"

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

std::string refusal_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

} // namespace lumenfold::shell::acl
