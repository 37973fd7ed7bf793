#pragma once

// The host state: the hosts the user has used, the chosen one, and the host grant.

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::hosts {

inline constexpr const char* HOSTS_TYPE_PATH = "lumenfold_lib::hosts::Hosts";

struct HostList {
    std::optional<std::string> current;
    std::vector<std::string> hosts;
    friend bool operator==(const HostList&, const HostList&) = default;
};

struct HostGrant {
    std::string origin;
    std::string identifier;
};

struct GrantState {
    std::optional<HostGrant> held;
    std::uint64_t grants_made = 0;
};

struct Hosts {
    std::optional<std::filesystem::path> path;
    mutable std::mutex list_mutex;
    HostList list;
    mutable std::mutex granted_mutex;
    GrantState granted;
};

// The page commands.
Result<shell::Json> get_hosts(shell::App& app);
Result<shell::Json> forget_host(shell::App& app, const std::string& url);
Result<shell::Json> connect_host(shell::App& app, const std::string& url);

} // namespace lumenfold::hosts
