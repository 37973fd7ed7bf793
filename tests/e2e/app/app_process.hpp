#pragma once

// The built application, started as a user starts it: its own home, XDG folders and runtime
// folder, on the display the test gives, with its standard output kept in a file.

#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/read_text.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumenfold::testing {

struct UserHome {
    std::filesystem::path root;
    std::filesystem::path config() const { return root / "config"; }
    std::filesystem::path data() const { return root / "data"; }
    std::filesystem::path runtime() const { return root / "runtime"; }
    std::filesystem::path app_config() const { return config() / "com.corvantis.lumenfold"; }
    std::filesystem::path log_dir() const { return data() / "com.corvantis.lumenfold" / "logs"; }
    static UserHome make();
    ~UserHome();
};

class AppProcess {
public:
    // Starts `program` with `args` in `home`'s environment on `display`.
    static std::optional<AppProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const UserHome& home, const std::string& display,
                                           const std::filesystem::path& stdout_file);
    AppProcess(AppProcess&& other) noexcept;
    ~AppProcess();

    pid_t pid() const { return m_pid; }
    bool running();
    // Waits for the process to end; answers its exit status, or none on time-out.
    std::optional<int> wait(std::chrono::milliseconds limit);
    void terminate();

private:
    AppProcess() = default;
    pid_t m_pid = -1;
};

// Runs a shell command and answers its standard output.
std::string run(const std::string& command);

} // namespace lumenfold::testing
