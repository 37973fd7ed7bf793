#pragma once

#include "platform/linux/x11/xlib.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumenfold::x11 {

// How to type one keysym with the keyboard as it is: its key code, and whether the keysym sits on
// the shifted level of that key.
struct KeyStroke {
    KeyCode code = 0;
    bool shift = false;
};

// A snapshot of the server's core keyboard mapping, as far as typing needs it: the first two
// levels of the first group of every key, and the key codes that have no keysym at all.
class KeyboardMap {
public:
    // Reads the mapping. Key codes in `borrowed` are spare key codes that some controller of this
    // process has bound for the moment: they count as spare, and their keysyms are not used.
    static KeyboardMap read(Display* display, const std::set<KeyCode>& borrowed);

    // The key for a keysym (compared in canonical form), preferring an unshifted level.
    std::optional<KeyStroke> find(KeySym keysym) const;
    const std::vector<KeyCode>& spare_codes() const { return m_spare; }

private:
    std::unordered_map<KeySym, KeyStroke> m_strokes;
    std::vector<KeyCode> m_spare;
};

// A spare key code with the characters it carries on its two levels (NoSymbol: none).
struct LentCode {
    KeyCode code = 0;
    KeySym first = NoSymbol;
    KeySym second = NoSymbol;
};

// The spare key codes that controllers of this process have bound, per X server, so that two
// controllers that type at the same time never rebind each other's key codes.
class SpareCodeRegistry {
public:
    static SpareCodeRegistry& instance();

    std::set<KeyCode> borrowed(const std::string& server);
    // Claims up to `count` of `candidates` that nobody in this process holds.
    std::vector<KeyCode> claim(const std::string& server, const std::vector<KeyCode>& candidates, std::size_t count);
    // `codes` still carry characters that their controller has finished typing: they come back
    // (give_back) once the program that got the keys has read them.
    void set_idle(const std::string& server, const std::vector<KeyCode>& codes);
    bool any_idle(const std::string& server);
    // Idle codes whose keys the receiving program has read: until withdrawn, the controller that
    // holds the binding turn may take them over as they are, characters included.
    void offer(const std::string& server, const std::vector<LentCode>& codes);
    std::vector<LentCode> take_offered(const std::string& server, std::size_t count);
    // Ends the offer of `codes`, with the binding turn held; answers those that nobody took.
    std::vector<KeyCode> withdraw(const std::string& server, const std::vector<KeyCode>& codes);
    // Called with the binding turn held, so that a controller waiting for codes cannot miss it.
    void give_back(const std::string& server, const std::vector<KeyCode>& codes);

    // Held by a controller from binding spare key codes until it has restored them. Clients did
    // lose characters when two connections rebound key codes at the same moment (all of the
    // second one's, in our measurements), so the binding phases of this process take turns.
    std::mutex& binding_turn() { return m_binding_turn; }
    // When the keys that controller `controller` (a number unique in the process) has sent so far
    // will have been read by the program that got them, by the hold; keys_read(): known earlier.
    // A keyboard-map change waits for every other controller's keys: a program that looks up its
    // first key fetches the map and only then asks for notices of changes, so a change in between
    // never reaches it (all the characters of a second controller were lost that way).
    void keys_sent(const std::string& server, std::uint64_t controller, std::chrono::steady_clock::time_point read_by);
    void keys_read(const std::string& server, std::uint64_t controller);
    std::chrono::steady_clock::time_point others_read_by(const std::string& server, std::uint64_t controller);

    // Waits with the binding turn released until codes come back or are offered, or until `until`;
    // answers whether any did.
    bool wait_for_return(std::unique_lock<std::mutex>& turn, std::chrono::steady_clock::time_point until);

private:
    std::mutex m_lock;
    std::mutex m_binding_turn;
    std::condition_variable m_returned;
    std::uint64_t m_returns = 0; // how many times codes came back or were offered
    std::unordered_map<std::string, std::set<KeyCode>> m_claimed;
    std::unordered_map<std::string, std::set<KeyCode>> m_idle;
    std::unordered_map<std::string, std::vector<LentCode>> m_offered;
    std::unordered_map<std::string, std::map<std::uint64_t, std::chrono::steady_clock::time_point>> m_unread;
};

} // namespace lumenfold::x11
