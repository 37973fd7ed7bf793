#pragma once

#include "platform/linux/x11/xlib.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace lumenfold::x11 {

// What the program that receives the keyboard's events shows of its progress through them. X gives
// no round trip with another client, but a client handles its events in the order they come:
// - a program that answers the window manager's ping (_NET_WM_PING) sent after our events has
//   handled every one of them (GTK, Qt and the browsers answer from their event loop);
// - a program that takes no pings can still show that it has *read* our events: Xt programs
//   (xterm) read the core keyboard map again for each mapping notice they take off their queue,
//   and RECORD shows us those requests.
class ClientProgress {
public:
    // `display` is the connection that sends the events and the mapping changes; `name` the
    // display, for the second connection that RECORD needs.
    ClientProgress(Display* display, std::string name);
    ~ClientProgress();
    ClientProgress(const ClientProgress&) = delete;
    ClientProgress& operator=(const ClientProgress&) = delete;

    // Finds the client that keyboard events go to now (the focus window's, or the one under the
    // pointer), and whether one of its windows takes pings.
    void aim();
    bool can_ping() const { return m_ping_window != 0; }
    void ping();
    bool pong_seen() const { return m_pong_seen; }
    // Offers an event read on `display`; answers whether it was our pong.
    bool take(const XEvent& event);

    // Starts watching keyboard-map requests; false when the server has no RECORD.
    bool watch();
    // A keyboard-map change was sent on `display` (counted while watching).
    void change_sent() {
        if (m_data != nullptr) ++m_changes_sent;
    }
    // Reads what RECORD has seen so far; the descriptor to wait on, -1 when not watching.
    void pump();
    int fd() const;
    // The target client has read the core keyboard map as many times as we changed it while we
    // watched: xterm reads it once for each mapping notice that it takes off its queue, so it has
    // then taken our last notice, and read every event before it.
    bool fetched_since_change() const;

    // Whether the target client failed to answer before: it is then given the fixed hold at once.
    bool known_silent() const;
    void mark_silent();

private:
    static void record(XPointer self, XRecordInterceptData* data);

    Display* m_display;
    std::string m_name;
    XID m_base_mask;
    XID m_own_base;
    XID m_client = 0; // resource base of the client that gets the keys
    Window m_ping_window = 0;
    long m_ping_stamp = 0;
    bool m_pong_seen = false;
    Display* m_data = nullptr; // RECORD's data connection
    XRecordContext m_context = 0;
    std::uint64_t m_changes_sent = 0;
    std::uint64_t m_changes_recorded = 0;
    std::map<XID, std::uint64_t> m_fetches; // reads of the core keyboard map per client
};

} // namespace lumenfold::x11
