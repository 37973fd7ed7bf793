#pragma once

#include "platform/linux/x11/xlib.hpp"

#include <optional>
#include <set>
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
    // The key that types `keysym` with the keyboard as it is: one on a shifted level only when the
    // keyboard has a Shift key to press with it.
    std::optional<KeyStroke> stroke(KeySym keysym) const;
    // The key code of Shift (0: the keyboard has no unshifted Shift key).
    KeyCode shift_code() const { return m_shift_code; }
    const std::vector<KeyCode>& spare_codes() const { return m_spare; }

private:
    KeyCode m_shift_code = 0;
    std::unordered_map<KeySym, KeyStroke> m_strokes;
    std::vector<KeyCode> m_spare;
};

} // namespace lumenfold::x11
