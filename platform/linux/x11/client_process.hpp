#pragma once

#include "platform/linux/x11/xlib.hpp"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lumenfold::x11 {

// The kernel's view of a local X client, for programs that answer no ping (xterm, other Xt and
// plain Xlib programs): whether it has taken every event that the server has written to it.
//
// A client whose every thread sleeps in a wait on several descriptors (its event loop's select,
// poll or epoll, not the one-descriptor wait of a reply) and whose connection to the server holds
// no unread byte has handled every event written to it: an event loop takes what Xlib has queued
// before it sleeps, or it would stall until the next event. One look is not enough, since the
// server may still hold events that it has not written yet; so a proof is two looks with a round
// trip of ours to the server in between (the server writes out every client's pending events
// before it answers a later request of ours), and no thread of the client may have run between
// the two.
class ClientProcess {
public:
    // The process that owns `window`, as the X-Resource extension reports it, when it runs on this
    // machine and in our view of the processes (its connection to this server is among its file
    // descriptors). Nothing for a remote client or a server without the extension.
    static std::optional<ClientProcess> of_window(Display* display, Window window);

    // What one look saw: every thread in its event wait, nothing unread, and how often each
    // thread has been switched in so far. Nothing when the client is busy or cannot be seen.
    struct Look {
        std::map<pid_t, std::uint64_t> switches;
        friend bool operator==(const Look&, const Look&) = default;
    };
    std::optional<Look> look() const;

    // Whether the client has handled every event that the server had sent it before this call:
    // a look, a round trip on `display`, and a second look that matches the first.
    bool idle_since(Display* display) const;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
    std::vector<std::uint64_t> m_connections; // the inodes of its sockets to this server
};

} // namespace lumenfold::x11
