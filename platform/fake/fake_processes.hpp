#pragma once

// A scripted shell for unit tests of the run action: each start records its command and folder
// and gives a child that answers from the script; the pipes hand out their bytes and then end.

#include "platform/os/process.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumenfold::fake {

struct ShellScript {
    std::string out;
    std::string err;
    // The exit code, answered by the wait after `waits_before_end` waits that found it running;
    // none: it runs until it is terminated.
    std::optional<std::int32_t> exit_code = 0;
    std::size_t waits_before_end = 0;
    // When set, every wait fails with this text.
    std::optional<std::string> wait_failure;
};

struct ShellStart {
    std::string command;
    std::optional<std::filesystem::path> cwd;
};

class FakeProcesses final : public os::ProcessSystem {
public:
    Result<std::unique_ptr<os::ShellProcess>> start_shell(std::string_view command,
                                                          const std::optional<std::filesystem::path>& cwd) override;

    // What the next starts run; a start failure (none: they start).
    void set_script(ShellScript script);
    void set_start_failure(std::optional<std::string> text);
    // Called with the time-out of every wait that finds the child running (to move a fake clock).
    void on_wait(std::function<void(std::chrono::milliseconds)> observer);

    std::vector<ShellStart> starts() const;
    // The time-outs of every wait, across children.
    std::vector<std::chrono::milliseconds> waits() const;
    std::size_t terminations() const;

private:
    friend class FakeShell;
    mutable std::mutex m_mutex;
    ShellScript m_script;
    std::optional<std::string> m_start_failure;
    std::function<void(std::chrono::milliseconds)> m_on_wait;
    std::vector<ShellStart> m_starts;
    std::vector<std::chrono::milliseconds> m_waits;
    std::size_t m_terminations = 0;
};

} // namespace lumenfold::fake
