#pragma once

// The permission authority: the registry of permission manifests, the capabilities resolved into
// granted commands, and the admission of every page call.

#include "platform/result.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::shell::acl {

// A named grant of permissions to window labels and to the own origin and remote URL patterns.
struct Capability {
    std::string identifier;
    std::string description;
    bool local = false;
    std::vector<std::string> remote_urls;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> platforms;   // empty: every platform
    std::vector<std::string> permissions; // "allow-x", "core:event:allow-listen", "core:window:default"
};

// What the authority knows of one page call.
struct CallContext {
    std::string command; // page command name: "get_hosts", "plugin:event|listen"
    std::string window_label;
    std::string webview_label;
    bool local = false; // the calling page is on the application's own origin
    std::string url;    // the calling page's address (for remote patterns)
};

class Registry; // defined in registry.hpp

// Holds the registry for the life of the application. Checks and changes are serialised by one
// lock that is never held while a command runs.
class Authority {
public:
    explicit Authority(std::unique_ptr<Registry> registry);
    ~Authority();

    // Resolves the capability and adds its granted commands. Fails, adding nothing, when a
    // permission reference names nothing in the registry.
    Status add_capability(const Capability& capability);
    // Removes every entry that the capability with this identifier added.
    void remove_capability(std::string_view identifier);
    // The admission rule: a matching denying entry refuses; otherwise at least one matching
    // allowing entry admits.
    bool admits(const CallContext& call) const;

    // Read access for tests and diagnostics, taken under the lock.
    template <class F>
    auto inspect(F&& f) const {
        std::lock_guard lock(m_mutex);
        return f(static_cast<const Registry&>(*m_registry));
    }

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<Registry> m_registry;
};

// The text a refused call is answered with.
std::string refusal_text(std::string_view command);

} // namespace lumenfold::shell::acl
