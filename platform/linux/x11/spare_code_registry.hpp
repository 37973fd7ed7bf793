#pragma once

#include "platform/linux/x11/xlib.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace lumenfold::x11 {

// A spare key code with the characters it carries on its two levels (NoSymbol: none).
struct LentCode {
    KeyCode code = 0;
    KeySym first = NoSymbol;
    KeySym second = NoSymbol;
};

class SpareCodeRegistry;

// The binding turn of a registry: held by one controller at a time from binding spare key codes
// until it has restored them. Clients did lose characters when two connections rebound key codes
// at the same moment (see bench/typing/BASELINE.md), so binding phases take turns. The turn is
// state of the registry, not a held mutex: its holder makes X round trips and waits for the
// receiving program while holding it, by design, and a controller that wants it waits for it to
// be handed back. Not reentrant: one controller holds it once.
class BindingTurn {
public:
    enum class Take { Now, Later };
    explicit BindingTurn(SpareCodeRegistry& registry, Take take = Take::Now);
    ~BindingTurn();
    BindingTurn(const BindingTurn&) = delete;
    BindingTurn& operator=(const BindingTurn&) = delete;
    // Waits until the turn is free and takes it.
    void lock();
    // Hands it back, when held.
    void unlock();

private:
    SpareCodeRegistry& m_registry;
    bool m_held = false;
};

// The spare key codes that the controllers of one input system (one X server) have bound, so that
// two controllers that type at the same time never rebind each other's key codes. The input system
// owns it and hands it to each controller it opens.
class SpareCodeRegistry {
public:
    std::set<KeyCode> borrowed();
    // Claims up to `count` of `candidates` that no controller holds.
    std::vector<KeyCode> claim(const std::vector<KeyCode>& candidates, std::size_t count);
    // `codes` still carry characters that their controller has finished typing: they come back
    // (give_back) once the program that got the keys has read them.
    void set_idle(const std::vector<KeyCode>& codes);
    bool any_idle();
    // Idle codes whose keys the receiving program has read: until withdrawn, the controller that
    // holds the binding turn may take them over as they are, characters included.
    void offer(const std::vector<LentCode>& codes);
    std::vector<LentCode> take_offered(std::size_t count);
    // Ends the offer of `codes`, with the binding turn held; answers those that nobody took.
    std::vector<KeyCode> withdraw(const std::vector<KeyCode>& codes);
    // Called with the binding turn held.
    void give_back(const std::vector<KeyCode>& codes);

    // When the keys that controller `controller` (a number unique in the process) has sent so far
    // will have been read by the program that got them, by the hold; keys_read(): known earlier.
    // A keyboard-map change waits for every other controller's keys: a program that looks up its
    // first key fetches the map and only then asks for notices of changes, so a change in between
    // never reaches it (all the characters of a second controller were lost that way).
    void keys_sent(std::uint64_t controller, std::chrono::steady_clock::time_point read_by);
    void keys_read(std::uint64_t controller);
    std::chrono::steady_clock::time_point others_read_by(std::uint64_t controller);

    // Waits with the binding turn handed back until codes come back or are offered, or until
    // `until`; answers whether any did. The turn is `turn`'s again when it answers.
    bool wait_for_return(BindingTurn& turn, std::chrono::steady_clock::time_point until);

private:
    friend class BindingTurn;
    std::mutex m_lock; // guards what follows, and only that: never held across a call out or a wait
    std::condition_variable m_returned;
    std::condition_variable m_turn_free;
    bool m_turn_taken = false;
    std::uint64_t m_returns = 0; // how many times codes came back or were offered
    std::set<KeyCode> m_claimed;
    std::set<KeyCode> m_idle;
    std::vector<LentCode> m_offered;
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> m_unread;
};

} // namespace lumenfold::x11
