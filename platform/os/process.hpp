#pragma once

// Child processes that this program starts and owns: the run action's shell, which runs to its
// end with both output streams read, and the network helper, whose standard output is read line
// by line for as long as it runs. Standard input is always the null device, every signal starts
// at its default with nothing blocked, and no other descriptor of this program reaches the
// child (the single-instance lock among them).

#include "platform/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::os {

// The program's reading end of one output pipe; destroying it closes it. One thread reads while
// any other may stop it.
class OutputPipe {
public:
    virtual ~OutputPipe() = default;
    // Blocks until bytes arrive and copies them into `into`: their count, 0 once the pipe has
    // ended (every writer closed it or ended) or the reading was stopped, or the failure of the
    // read.
    virtual Result<std::size_t> read(std::span<char> into) = 0;
    // Makes the current and every later read answer 0 at once. Safe from any thread, any number
    // of times.
    virtual void stop() = 0;
};

// A started process, until it has been collected. Not safe for use by several threads.
// Destroying the record never stops the process: one that has ended is collected then, one that
// still runs is left to the system.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Waits at most `timeout`, and no longer than until the process ends: its exit code once it
    // has ended (as a shell reports one: a process ended by a signal gives 128 + the signal), none
    // while it runs; fails when the system cannot tell.
    virtual Result<std::optional<std::int32_t>> wait_for(std::chrono::milliseconds timeout) = 0;
    // Blocks until the process has ended; its exit code as above.
    virtual Result<std::int32_t> wait() = 0;
    // Kills the process at once without asking it first, with its whole group, everything it
    // started there included, when it has a group of its own. Failures are ignored: it may have
    // ended already.
    virtual void kill() = 0;
};

struct Command {
    std::filesystem::path program{};            // the file run, not looked up on a search path
    std::vector<std::string> argv{};            // its arguments, its own name first
    std::optional<std::filesystem::path> cwd{}; // none: this program's working folder
    bool own_group = false;                     // a process group of its own, which kill() reaches whole
    bool pipe_stderr = false;                   // standard error on a pipe too, else the null device
};

struct StartedProcess {
    std::unique_ptr<ChildProcess> process;
    std::unique_ptr<OutputPipe> out; // its standard output
    std::unique_ptr<OutputPipe> err; // its standard error, when piped
};

class ProcessSystem {
public:
    virtual ~ProcessSystem() = default;
    // Starts `command` with this program's environment. Fails with the system's text, e.g. for a
    // program that cannot be run, a `cwd` that is missing or no folder, or a NUL in any text.
    virtual Result<StartedProcess> spawn(const Command& command) = 0;
};

// The system shell running `text`, unchanged, in a process group of its own so that a kill
// reaches everything it started, with both output streams on pipes.
Command shell_command(std::string_view text, std::optional<std::filesystem::path> cwd);

} // namespace lumenfold::os
