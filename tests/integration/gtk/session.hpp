#pragma once

// The desktop session that the GTK tests run in: a private D-Bus session (the test program
// re-runs itself under dbus-run-session), an Xvfb server of its own (-displayfd, so never a
// fixed display number) and private XDG folders, so no test touches the user's files.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace lumenfold::gtk_test {

class Session {
public:
    // Starts Xvfb and points DISPLAY and the XDG variables at this session. Aborts when Xvfb
    // cannot start: no test here can run without it.
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    const std::string& display() const { return m_display; }

private:
    std::filesystem::path m_root;
    std::string m_display;
    pid_t m_xvfb = -1;
};

// The session of this test program (made in main before the tests run).
Session& session();

// The path of the running test program, for helper processes.
std::string self_path();

} // namespace lumenfold::gtk_test
