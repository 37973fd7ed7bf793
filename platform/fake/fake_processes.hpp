#pragma once

// Scripted child processes for unit tests: each start records its command and gives a child that
// answers from the script; its pipes hand out their bytes and then end.

#include "platform/os/process.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumenfold::fake {

struct ChildScript {
    std::string out;
    std::string err; // only for a command that pipes its standard error
    // The exit code, answered by the wait after `waits_before_end` timed waits that found it
    // running; none: it runs until it is killed.
    std::optional<std::int32_t> exit_code = 0;
    std::size_t waits_before_end = 0;
    // When set, every wait fails with this text.
    std::optional<std::string> wait_failure;
};

class FakeProcesses final : public os::ProcessSystem {
public:
    Result<os::StartedProcess> spawn(const os::Command& command) override;

    // What the next starts run; a start failure (none: they start).
    void set_script(ChildScript script);
    void set_start_failure(std::optional<std::string> text);
    // Called with the time-out of every wait that finds the child running (to move a fake clock).
    void on_wait(std::function<void(std::chrono::milliseconds)> observer);

    std::vector<os::Command> starts() const;
    // The time-outs of every timed wait, across children.
    std::vector<std::chrono::milliseconds> waits() const;
    std::size_t kills() const;

private:
    friend class FakeChild;
    mutable std::mutex m_mutex;
    ChildScript m_script;
    std::optional<std::string> m_start_failure;
    std::function<void(std::chrono::milliseconds)> m_on_wait;
    std::vector<os::Command> m_starts;
    std::vector<std::chrono::milliseconds> m_waits;
    std::size_t m_kills = 0;
};

} // namespace lumenfold::fake
