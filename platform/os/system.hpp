#pragma once

#include "platform/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumenfold::os {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value when it is set and valid UTF-8.
    virtual std::optional<std::string> var(std::string_view name) = 0;
    // The kernel's host name (uname), when it can be read.
    virtual std::optional<std::string> kernel_host_name() = 0;
    // The program's command line, its own path first.
    virtual std::span<const std::string> args() = 0;
    virtual std::filesystem::path current_dir() = 0;
    // The folder that holds the running program.
    virtual Result<std::filesystem::path> program_dir() = 0;
};

class Folders {
public:
    virtual ~Folders() = default;
    virtual Result<std::filesystem::path> roaming_app_data() = 0; // $XDG_CONFIG_HOME or ~/.config
    virtual Result<std::filesystem::path> local_app_data() = 0;   // $XDG_DATA_HOME or ~/.local/share
    virtual Result<std::filesystem::path> downloads() = 0;        // XDG download dir, else ~/Downloads
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `out` from the system's cryptographic random source.
    virtual Status fill(std::span<std::byte> out) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
    // Whole seconds since 1970-01-01 00:00:00 UTC, 0 for a clock earlier than that.
    virtual std::uint64_t unix_seconds() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

} // namespace lumenfold::os
