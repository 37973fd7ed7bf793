#pragma once

// The network-helper state: what the pages are told about the helper, and the process of the
// helper that this run started last, each behind its own lock.

#include "platform/os/process.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumenfold::net {

inline constexpr const char* NETWORK_TYPE_PATH = "lumenfold_lib::net::Network";
inline constexpr const char* LOG_TARGET = "lumenfold_lib::net";

// The helper program beside ours, the address it is controlled on and the coordination server.
inline constexpr const char* HELPER_FILE_NAME = "lumenfold-net";
inline constexpr const char* CONTROL_ADDRESS = LUMENFOLD_HELPER_CONTROL_ADDRESS;
inline constexpr std::chrono::milliseconds PROBE_TIMEOUT{300};
inline constexpr const char* COORDINATION_SERVER = LUMENFOLD_COORDINATION_SERVER_URL;

struct NetworkStatus {
    std::string state;                    // "" until the first start attempt
    std::optional<std::string> login_url; // the last sign-in request's link
    std::optional<std::string> error;
    friend bool operator==(const NetworkStatus&, const NetworkStatus&) = default;
};

struct Network {
    mutable std::mutex status_mutex;
    NetworkStatus status;

    std::mutex child_mutex;
    // The helper that this run started last. Replacing or dropping it never stops the process.
    std::unique_ptr<os::ChildProcess> child;

    // How long a reader waits after its helper's output has ended before it starts the next.
    std::chrono::milliseconds restart_delay{std::chrono::seconds(5)};
};

// How long a reader waits for its helper to end once the helper's output has closed.
inline constexpr std::chrono::milliseconds HELPER_END_WAIT{2000};

} // namespace lumenfold::net
