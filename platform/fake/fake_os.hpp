#pragma once

// In-memory OS facilities for unit tests: environment, known folders (real temporary folders),
// a deterministic random source and a manual clock. All of them are safe to use from any thread.

#include "platform/os/os.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::fake {

class FakeEnvironment final : public os::Environment {
public:
    FakeEnvironment();

    std::optional<std::string> var(std::string_view name) override;
    std::optional<std::string> kernel_host_name() override;
    std::span<const std::string> args() override;
    std::filesystem::path current_dir() override;
    Result<std::filesystem::path> program_dir() override;

    void set_var(std::string name, std::string value);
    void unset_var(std::string_view name);
    void set_kernel_host_name(std::optional<std::string> name);
    // The command line, the program's own path first. Set it before the application reads it.
    void set_args(std::vector<std::string> args);
    void set_current_dir(std::filesystem::path dir);
    void set_program_dir(Result<std::filesystem::path> dir);

private:
    std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_vars;
    std::optional<std::string> m_host_name;
    std::vector<std::string> m_args;
    std::filesystem::path m_current_dir;
    Result<std::filesystem::path> m_program_dir;
};

// Known folders under a fresh temporary folder, removed again by the destructor. Each folder can
// be made to fail with a text.
class FakeFolders final : public os::Folders {
public:
    FakeFolders();
    ~FakeFolders() override;
    FakeFolders(const FakeFolders&) = delete;
    FakeFolders& operator=(const FakeFolders&) = delete;

    Result<std::filesystem::path> roaming_app_data() override;
    Result<std::filesystem::path> local_app_data() override;
    Result<std::filesystem::path> downloads() override;

    // The temporary folder that holds "roaming", "local" and "downloads".
    const std::filesystem::path& root() const { return m_root; }
    void fail_roaming(std::optional<std::string> text);
    void fail_local(std::optional<std::string> text);
    void fail_downloads(std::optional<std::string> text);
    // Every folder fails with `text` (none: every folder answers again).
    void fail_all(std::optional<std::string> text);

private:
    Result<std::filesystem::path> answer(const std::optional<std::string>& failure, const char* name);
    std::mutex m_mutex;
    std::filesystem::path m_root;
    std::optional<std::string> m_roaming_failure, m_local_failure, m_downloads_failure;
};

// Bytes seed, seed+1, seed+2, ... continuing across calls; or a failure.
class FakeRandom final : public os::RandomSource {
public:
    explicit FakeRandom(std::uint8_t seed = 0) : m_next(seed) {}
    Status fill(std::span<std::byte> out) override;
    void set_failure(std::optional<std::string> text);
    std::size_t calls() const;

private:
    mutable std::mutex m_mutex;
    std::uint8_t m_next;
    std::optional<std::string> m_failure;
    std::size_t m_calls = 0;
};

// A clock that moves only when told to, or when something sleeps on it.
class FakeClock final : public os::Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() override;
    std::uint64_t unix_seconds() override;
    // Advances the clock by `duration` at once and records the sleep.
    void sleep_for(std::chrono::milliseconds duration) override;

    void advance(std::chrono::milliseconds duration);
    void set_unix_seconds(std::uint64_t seconds);
    std::vector<std::chrono::milliseconds> sleeps() const;

private:
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::chrono::milliseconds m_unix{std::chrono::seconds(1'800'000'000)};
    std::vector<std::chrono::milliseconds> m_sleeps;
};

} // namespace lumenfold::fake
