#pragma once

#include "platform/linux/x11/xlib.hpp"

#include <cstdint>
#include <map>

namespace lumenfold::x11 {

// How far the program that gets our keys has come through them. X has no round trip with another
// client, but a client takes its events in the order they come: a program that answers the window
// manager's ping (_NET_WM_PING) sent after our keys has taken every key before it off its queue
// and translated it (GTK, and so WebKit, Qt and the browsers look keys up as they take them, and
// answer from the same loop). A program that takes no pings shows nothing we can rely on: its
// reads of the keyboard map come when Xlib *reads* a mapping notice from the socket, which may be
// long before it looks up the keys ahead of that notice (xterm did so in our measurements).
//
// Keys are counted in epochs: epoch k holds the keys sent after our k-th keyboard-map change and
// before the next one; epoch 0 those sent before any change.
class ClientProgress {
public:
    explicit ClientProgress(Display* display) : m_display(display) {}
    ~ClientProgress();
    ClientProgress(const ClientProgress&) = delete;
    ClientProgress& operator=(const ClientProgress&) = delete;

    // Finds the window that gets the keys now (the focus window, or the one under the pointer)
    // and whether it takes pings.
    void aim();
    bool pings() const { return m_ping_window != 0; }
    // Its ping was not answered in time: nothing from it counts from now on.
    void give_up() { m_ping_window = 0; }

    // The keys of epoch `epoch` have all been sent: a ping goes after them.
    void epoch_ended(std::uint64_t epoch);
    // Offers an event read on `display`; answers whether it was one of our pings' answers.
    bool take(const XEvent& event);

    // The newest epoch that the client has handled every key of, as its answers show (-1: none).
    std::int64_t handled_epoch() const { return m_answered_epoch; }

private:
    Display* m_display;
    Window m_focus = 0; // the window that gets the keys
    Window m_ping_window = 0;
    bool m_listening = false;
    std::int64_t m_answered_epoch = -1;
    // The time stamp of each ping we sent, with its epoch. Stamps are unique in the process, so
    // that the answers to another connection's pings (they all reach every listener of the root
    // window) never count as ours.
    std::map<long, std::uint64_t> m_sent;
};

} // namespace lumenfold::x11
