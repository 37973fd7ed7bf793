#pragma once

// Real programs to type into, each in a process of its own on a given X display, reporting what
// they received through a file: xterm running `cat` into a file (the terminal's own keyboard
// handling, the pty in canonical mode, so a line arrives with its newline), and a GTK 3 text view
// (tests/integration/input/gtk_text_target.cpp) whose buffer lands in a file.

#include "platform/linux/x11/xlib.hpp"
#include "platform/result.hpp"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumenfold::testing {

class TypingTarget {
public:
    static Result<std::unique_ptr<TypingTarget>> xterm(const std::string& display);
    // `program`: the built gtk_text_target.
    static Result<std::unique_ptr<TypingTarget>> gtk_text_view(const std::string& display, const std::string& program);
    ~TypingTarget();
    TypingTarget(const TypingTarget&) = delete;
    TypingTarget& operator=(const TypingTarget&) = delete;

    // Everything the program has received so far, as UTF-8.
    std::string received() const;
    // Waits (up to `limit`) until what was received ends with `tail`; answers it whole.
    std::string wait_for_tail(const std::string& tail, std::chrono::milliseconds limit) const;
    const std::string& name() const { return m_name; }
    pid_t pid() const { return m_pid; }

private:
    TypingTarget() = default;
    Status focus(const std::string& display, unsigned long window);

    std::string m_name;
    std::string m_dir;
    std::string m_output;
    pid_t m_pid = -1;
    int m_stdin = -1;
};

} // namespace lumenfold::testing
