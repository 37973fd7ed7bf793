#include "src/hosts/grant.hpp"

#include "platform/os/fatal.hpp"
#include "src/hosts/hosts.hpp"

namespace lumenfold::hosts {

shell::acl::Capability host_capability(const std::string& identifier, const std::string& origin) {
    shell::acl::Capability capability;
    capability.identifier = identifier;
    capability.local = false;
    capability.remote_urls = {origin};
    capability.windows = {"main"};
    capability.permissions = {
        "allow-notify",
        "allow-set-badge",
        "allow-show-window",
        "allow-open-external",
        "allow-device-info",
        "allow-device-action",
        "allow-speech-start",
        "allow-speech-stop",
        "allow-voice-typing",
        "allow-file-save",
        "allow-file-open",
        "allow-file-open-saved",
        "core:event:allow-listen",
        "core:event:allow-unlisten",
    };
    return capability;
}

void grant_host(shell::App& app, const text::Url& address) {
    const auto origin = address.origin().serialize();
    auto& hosts = app.get_state<Hosts>(HOSTS_TYPE_PATH);
    std::lock_guard lock(hosts.granted_mutex);
    auto& granted = hosts.granted;
    if (granted.held && granted.held->origin == origin) return;
    if (granted.held) {
        app.authority().remove_capability(granted.held->identifier);
        granted.held.reset();
    }
    granted.grants_made += 1;
    const auto identifier = "host-" + std::to_string(granted.grants_made);
    // Every permission named above is in the registry; a refusal is a programming error.
    auto added = app.authority().add_capability(host_capability(identifier, origin));
    LF_ASSERT(added, "host grant refused: " + added.error());
    granted.held = HostGrant{origin, identifier};
}

void withdraw_host_grant(shell::App& app) {
    auto& hosts = app.get_state<Hosts>(HOSTS_TYPE_PATH);
    std::lock_guard lock(hosts.granted_mutex);
    if (!hosts.granted.held) return;
    app.authority().remove_capability(hosts.granted.held->identifier);
    hosts.granted.held.reset();
}

} // namespace lumenfold::hosts
