#pragma once

// The operating-system facilities of platform/os on Linux: environment, XDG folders, the
// kernel's random source and the clocks. (Input and screens come from platform/linux/x11.)

#include "platform/os/file_io.hpp"
#include "platform/os/os.hpp"
#include "platform/os/system.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::linux_os {

class LinuxEnvironment final : public os::Environment {
public:
    // The command line from /proc/self/cmdline.
    LinuxEnvironment();
    // The command line as main() got it.
    LinuxEnvironment(int argc, const char* const* argv);

    std::optional<std::string> var(std::string_view name) override;
    std::optional<std::string> kernel_host_name() override;
    std::span<const std::string> args() override;
    std::filesystem::path current_dir() override;
    Result<std::filesystem::path> program_dir() override;

private:
    std::vector<std::string> m_args;
};

// The XDG folders. `home` and the variables are read at every call, so a test may change them.
class LinuxFolders final : public os::Folders {
public:
    Result<std::filesystem::path> roaming_app_data() override;
    Result<std::filesystem::path> local_app_data() override;
    Result<std::filesystem::path> downloads() override;
};

class LinuxRandom final : public os::RandomSource {
public:
    Status fill(std::span<std::byte> out) override;
};

class LinuxClock final : public os::Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() override;
    std::uint64_t unix_seconds() override;
    void sleep_for(std::chrono::milliseconds duration) override;
};

// The four facilities together, for main() to own for the life of the program.
struct LinuxSystem {
    LinuxEnvironment env;
    LinuxFolders folders;
    LinuxRandom random;
    LinuxClock clock;

    LinuxSystem() = default;
    LinuxSystem(int argc, const char* const* argv) : env(argc, argv) {}
    // Points the matching members of `os` here; input and screens (platform/linux/x11) are left
    // as they are.
    void fill(os::Os& os) {
        os.env = &env;
        os.folders = &folders;
        os.random = &random;
        os.clock = &clock;
    }
};

// Reads XDG_DOWNLOAD_DIR from the text of a user-dirs.dirs file: "$HOME/..." or an absolute
// path, in double quotes. None when the file does not set it (or sets it to $HOME alone,
// which the XDG rules read as "no such folder").
std::optional<std::filesystem::path> download_dir_from_user_dirs(std::string_view text,
                                                                 const std::filesystem::path& home);

// The text that every failing call of the OS reports: the system's message for `code`, then
// " (os error ", the code and ")".
using os::os_error_text;

} // namespace lumenfold::linux_os
