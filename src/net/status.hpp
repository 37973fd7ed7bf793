#pragma once

#include "platform/shell/answer.hpp"
#include "platform/shell/app.hpp"
#include "src/net/network.hpp"

#include <functional>
#include <string>

namespace lumenfold::net {

inline constexpr const char* NETWORK_EVENT = "lumenfold://network";

// The status as pages get it: exactly state, login_url, error, in that order, without blanks.
std::string serialize_network_status(const NetworkStatus& status);

// Sends `status` to every page as lumenfold://network; a failure is ignored.
void emit_network_status(shell::App& app, NetworkStatus status);

// Changes the status under its lock, then publishes a copy of it after the lock is released.
void update_and_publish(shell::App& app, const std::function<void(NetworkStatus&)>& change);

// The answer of the command network_state: a copy of the status, as pages get it.
shell::Answer network_state(shell::App& app);

Network& network_of(shell::App& app);

} // namespace lumenfold::net
