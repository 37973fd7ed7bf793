#pragma once

// Commands run by the system shell for the run action: one shell process in a process group of
// its own, its standard input the null device and its two output streams on pipes that the
// program reads.

#include "platform/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace lumenfold::os {

// The program's reading end of one output pipe. One thread reads while any other may stop it.
class OutputPipe {
public:
    virtual ~OutputPipe() = default;
    // Blocks until bytes arrive and copies them into `into`: their count, 0 once the pipe has
    // ended or the reading was stopped, or the failure of the read.
    virtual Result<std::size_t> read(std::span<char> into) = 0;
    // Makes the current and every later read answer 0 at once. Safe from any thread, any number
    // of times.
    virtual void stop() = 0;
};

// A running shell. Not safe for use by several threads, except its pipes (above).
class ShellProcess {
public:
    virtual ~ShellProcess() = default;
    virtual OutputPipe& stdout_pipe() = 0;
    virtual OutputPipe& stderr_pipe() = 0;
    // Waits at most `timeout`, and no longer than until the shell ends: its exit code once it has
    // ended (as the shell reports one: a shell ended by a signal gives 128 + the signal), none
    // while it runs; fails when the system cannot tell.
    virtual Result<std::optional<std::int32_t>> wait_for(std::chrono::milliseconds timeout) = 0;
    // Kills the shell's whole process group, everything it started there included, and waits for
    // the shell to end. Failures are ignored: the group may have ended already.
    virtual void terminate() = 0;
};

class ProcessSystem {
public:
    virtual ~ProcessSystem() = default;
    // Starts the system shell with `command` as its command text, unchanged, in `cwd` when one is
    // given (else in the program's own working folder), with the program's environment. Fails with
    // the system's text, e.g. for a `cwd` that is missing or no folder, or a NUL in the command.
    virtual Result<std::unique_ptr<ShellProcess>> start_shell(std::string_view command,
                                                              const std::optional<std::filesystem::path>& cwd) = 0;
};

} // namespace lumenfold::os
