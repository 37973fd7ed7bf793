#pragma once

#include "platform/shell/acl/authority.hpp"
#include "platform/shell/app.hpp"
#include "platform/text/url/url.hpp"

#include <cstdint>
#include <string>

namespace lumenfold::hosts {

// The capability that gives one host origin the host commands in window "main".
shell::acl::Capability host_capability(const std::string& identifier, const std::string& origin);

// Makes the address's origin the one holder of the host grant; the grant of another origin is
// removed first, so no two origins are ever admitted at once.
void grant_host(shell::App& app, const text::Url& address);
// Removes the host grant, if one is held.
void withdraw_host_grant(shell::App& app);

} // namespace lumenfold::hosts
