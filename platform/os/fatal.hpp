#pragma once

// The two ways this program stops on its own: a fatal stop, for a failure it cannot go on from
// (a start-up step that failed, a thread that would not start), and an assertion, for what only a
// bug can break. Both end the process at once, without running destructors: other threads may
// still be using what those would free.

#include <source_location>
#include <string_view>

namespace lumenfold::os {

// The exit status of a fatal stop.
inline constexpr int FATAL_EXIT_CODE = 101;

// Writes `message` as one line to standard error and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message);

// Ends the process with `code` once the event loop is over. Threads that are still running
// (the banner watchdog, device actions, notes) end with it, so none outlives what it uses.
[[noreturn]] void end_process(int code);

// Writes the broken condition, `message` and where it was checked as one line to standard error,
// then aborts (a core dump shows the bug).
[[noreturn]] void assertion_failed(std::string_view condition, std::string_view message,
                                   std::source_location where = std::source_location::current());

} // namespace lumenfold::os

// Checks a condition that only a bug can break.
#define LF_ASSERT(condition, message)                                                                                  \
    do {                                                                                                               \
        if (!(condition)) ::lumenfold::os::assertion_failed(#condition, (message));                                    \
    } while (false)
