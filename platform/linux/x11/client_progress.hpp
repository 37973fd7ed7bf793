#pragma once

#include "platform/linux/x11/client_process.hpp"
#include "platform/linux/x11/xlib.hpp"

#include <cstdint>
#include <map>
#include <optional>

namespace lumenfold::x11 {

// How far the program that gets our keys has come through them. X has no round trip with another
// client, but a client takes its events in the order they come: a program that answers the window
// manager's ping (_NET_WM_PING) sent after our keys has taken every key before it off its queue
// and translated it (GTK, and so WebKit, Qt and the browsers look keys up as they take them, and
// answer from the same loop). For a program that takes no pings, the kernel shows it instead when
// the program runs on this machine (see ClientProcess). Its own reads of the keyboard map prove
// nothing: they come when Xlib *reads* a mapping notice from the socket, which may be long before
// it looks up the keys ahead of that notice (see bench/typing/BASELINE.md). Where neither
// proof can be had (a remote client, a program that never answers), the caller falls back on a
// hold after the keys, which is no proof on a busy machine.
//
// Keys are counted in epochs: an epoch ends each time the keys sent so far have reached the
// server, and the next keys belong to the next one.
class ClientProgress {
public:
    explicit ClientProgress(Display* display) : m_display(display) {}
    ~ClientProgress();
    ClientProgress(const ClientProgress&) = delete;
    ClientProgress& operator=(const ClientProgress&) = delete;

    // Finds the window that gets the keys now (the focus window, or the one under the pointer)
    // and how it shows its progress.
    void aim();
    // Whether its progress can be seen: it answers pings, or its process can be watched.
    bool proves() const { return m_ping_window != 0 || m_process.has_value(); }
    bool pings() const { return m_ping_window != 0; }
    // It showed no progress in time: nothing from it counts from now on.
    void give_up() {
        m_ping_window = 0;
        m_process.reset();
    }

    // The keys of epoch `epoch` have all been sent: a ping goes after them.
    void epoch_ended(std::uint64_t epoch);
    // The server has handled every key request of epoch `epoch` (a round trip came back).
    void epoch_synced(std::uint64_t epoch) { m_synced_epoch = std::int64_t(epoch); }
    // Offers an event read on `display`; answers whether it was one of our pings' answers.
    bool take(const XEvent& event);
    // Looks at the program's process, when that is the proof, for keys not yet known to be read.
    // Makes a round trip on the display.
    void advance();

    // The newest epoch that the client has handled every key of, as its answers show (-1: none).
    std::int64_t handled_epoch() const { return m_answered_epoch; }

private:
    Display* m_display;
    Window m_focus = 0; // the window that gets the keys
    Window m_ping_window = 0;
    bool m_listening = false;
    std::optional<ClientProcess> m_process;
    std::int64_t m_answered_epoch = -1;
    std::int64_t m_synced_epoch = -1;
    // The time stamp of each ping we sent, with its epoch. Stamps are unique in the process, so
    // that the answers to another connection's pings (they all reach every listener of the root
    // window) never count as ours.
    std::map<long, std::uint64_t> m_sent;
};

} // namespace lumenfold::x11
