#pragma once

#include "platform/linux/x11/xlib.hpp"

#include <map>
#include <vector>

namespace lumenfold::x11 {

// The part of the keyboard's state that would change what typed keys give: locked modifiers
// (Caps Lock, Shift Lock, Num Lock), latched ones, the locked or latched group (another layout of
// the keymap), and modifier keys that someone else holds down (the user, another program's fake
// input). Typing sets it aside, so that its keys give the characters of the first group's first
// two levels whatever the state, and puts it back exactly afterwards.
class KeyboardState {
public:
    // Sets the state aside and waits until the server has done so. `ours`: the keys that the
    // caller holds down itself (count above zero), which stay held and whose modifiers count.
    static KeyboardState set_aside(Display* display, const std::map<KeyCode, int>& ours);

    // The modifiers (a core modifier mask) still in effect that `ours` did not press: a key held on
    // a real keyboard cannot be released through fake input. Nonzero means keys would not type
    // what they should.
    unsigned remaining() const { return m_remaining; }

    // Sends the requests that put the state back; on the same connection they take effect after
    // every key sent before them.
    void restore(Display* display) const;

private:
    unsigned m_locked = 0;
    unsigned m_latched = 0;
    int m_locked_group = 0;
    int m_latched_group = 0;
    std::vector<KeyCode> m_released; // others' modifier keys that we released
    unsigned m_remaining = 0;
};

} // namespace lumenfold::x11
