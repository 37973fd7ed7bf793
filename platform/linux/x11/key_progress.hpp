#pragma once

#include "platform/linux/x11/client_progress.hpp"
#include "platform/linux/x11/spare_code_registry.hpp"
#include "platform/linux/x11/x_display.hpp"
#include "platform/linux/x11/xlib.hpp"
#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumenfold::x11 {

// How long a spare key code keeps a character after the server delivered its last event, before
// it gets another character or goes back to empty, when the program that gets the keys shows no
// progress: neither a ping's answer nor its process (see client_progress.hpp). Clients look key
// codes up in their cached mapping when they handle an event, refreshing it after a mapping
// notice, so a code rebound before the client handled its last use types the new character or
// nothing. The hold is no proof on a busy machine; it is what is left for remote clients and
// programs that cannot be watched.
inline constexpr std::chrono::milliseconds spare_code_hold{300};
// The hold while the machine has cores to spare (see machine_load.hpp), chosen when the keys go out.
inline constexpr std::chrono::milliseconds spare_code_hold_idle{150};

// How long we wait for the program that gets the keys to show its progress (a ping's answer, or
// its process seen idle) before it is taken to be stuck; a loaded GTK view can be slow to answer
// (see bench/typing/BASELINE.md).
inline constexpr std::chrono::seconds progress_deadline{15};

// How far one controller's keys and keyboard-map changes have come: which of its keys the
// receiving program has read (its pings' answers, its process, or the hold), and which of its
// mapping changes the server has announced. Keys are counted in epochs: an epoch ends each time
// the keys sent so far have reached the server, and the next keys belong to the next one. It
// reads every event that comes to the controller's connection.
class KeyProgress {
public:
    // `xkb_event`: the keyboard extension's event type on `display` (-1: none). `controller`: the
    // number under which `registry` knows the controller's unread keys.
    KeyProgress(Display* display, int xkb_event, SpareCodeRegistry& registry, std::uint64_t controller);

    // Keys went out in the current epoch.
    void keys_sent() { m_epoch_has_keys = true; }
    std::uint64_t epoch() const { return m_epoch; }
    // Closes the epoch of keys sent since the last change: asks for a ping's answer after them and
    // notes when the hold after them ends. `again`: the ping goes even if it went before.
    void end_epoch(ErrorTrap& trap, bool again = false);
    // Whether the receiving program has handled every key of `epoch`: it answered a ping sent
    // after them, or its process was seen idle since the server had them; where neither can be
    // seen, the hold has passed since the server had them.
    bool handled(std::uint64_t epoch) const;

    // Waits until `enough` holds (it counts on which keys are handled), for the program's
    // progress at most `progress_deadline`, then for the hold.
    void await_progress(ErrorTrap& trap, const std::function<bool()>& enough);
    // Waits until every key sent before now has been read: this controller's and those of the
    // other controllers of the registry, before the keyboard map changes.
    void await_quiet();
    // Nothing from the receiving program counts any more: the hold decides.
    void give_up();
    // Stops watching the receiving program (and listening for its answers).
    void stop_watching() { m_progress.reset(); }

    // `code`'s mapping was changed: its notice is awaited.
    void mapping_changed(KeyCode code) { m_unseen_mappings.insert(code); }
    // Waits until the server's notice of every key code changed since the last wait has come back
    // to this connection: the server then has sent it to every client, ahead of any event that we
    // send afterwards.
    Status await_mappings(ErrorTrap& trap);

    // A batch types from begin_batch() to end_batch(); failure(): why it cannot go on, when the
    // receiving program stopped showing progress while it typed.
    void begin_batch();
    void end_batch() { m_typing = false; }
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    void read_events();
    void seen(int first, int count);
    void progress_lost();
    bool wait_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point until);

    Display* m_display;
    int m_xkb_event;
    SpareCodeRegistry& m_registry;
    std::uint64_t m_controller;
    std::uint64_t m_epoch = 0;                   // the epoch that keys sent now belong to
    bool m_epoch_has_keys = false;               // keys went out since the epoch began
    std::optional<std::uint64_t> m_unread_epoch; // the last epoch with keys not yet known to be read
    // Per ended epoch: when the server had its keys, plus the hold.
    std::vector<std::chrono::steady_clock::time_point> m_read_by;
    std::set<KeyCode> m_unseen_mappings; // changed, and their notice not yet back
    bool m_typing = false;
    std::optional<std::string> m_failure;
    std::unique_ptr<ClientProgress> m_progress; // made at the first wait for the receiving program
};

} // namespace lumenfold::x11
