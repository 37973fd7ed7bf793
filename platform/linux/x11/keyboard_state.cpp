#include "platform/linux/x11/keyboard_state.hpp"
#include "platform/linux/x11/xlib.hpp"

#include <array>
#include <set>

namespace lumenfold::x11 {

namespace {

using KeyBits = std::array<char, 32>;

KeyBits keys_down(Display* display) {
    KeyBits bits{};
    XQueryKeymap(display, bits.data());
    return bits;
}

bool is_down(const KeyBits& bits, KeyCode code) { return (bits[code / 8] >> (code % 8)) & 1; }

// Each key code that sets a modifier, with its modifier's mask.
std::map<KeyCode, unsigned> modifier_keys(Display* display) {
    std::map<KeyCode, unsigned> keys;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return keys;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code != 0) keys[code] |= 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return keys;
}

bool held(const std::map<KeyCode, int>& ours, KeyCode code) {
    const auto it = ours.find(code);
    return it != ours.end() && it->second > 0;
}

} // namespace

KeyboardState KeyboardState::set_aside(Display* display, const std::map<KeyCode, int>& ours) {
    KeyboardState state;
    XkbStateRec before{};
    XkbGetState(display, XkbUseCoreKbd, &before);
    state.m_locked = before.locked_mods;
    state.m_latched = before.latched_mods;
    state.m_locked_group = before.locked_group;
    state.m_latched_group = before.latched_group;

    const std::map<KeyCode, unsigned> modifiers = modifier_keys(display);
    unsigned our_mask = 0;
    std::vector<KeyCode> others;
    const KeyBits down = keys_down(display);
    for (const auto& [code, mask] : modifiers) {
        if (held(ours, code)) our_mask |= mask;
        else if (is_down(down, code)) others.push_back(code);
    }
    for (KeyCode code : others) XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (state.m_latched) XkbLatchModifiers(display, XkbUseCoreKbd, state.m_latched, 0);
    if (state.m_locked) XkbLockModifiers(display, XkbUseCoreKbd, state.m_locked, 0);
    if (state.m_latched_group) XkbLatchGroup(display, XkbUseCoreKbd, 0);
    if (state.m_locked_group) XkbLockGroup(display, XkbUseCoreKbd, 0);
    XSync(display, False);

    // Only the releases that took count: a key held on another keyboard stays down.
    const KeyBits after = keys_down(display);
    for (KeyCode code : others) {
        if (!is_down(after, code)) state.m_released.push_back(code);
    }
    XkbStateRec now{};
    XkbGetState(display, XkbUseCoreKbd, &now);
    state.m_remaining = now.mods & ~our_mask;
    // Another group still in effect changes every key: count it as a remaining modifier.
    if (now.group != 0) state.m_remaining |= 1u << 8;
    return state;
}

void KeyboardState::restore(Display* display) const {
    for (KeyCode code : m_released) XTestFakeKeyEvent(display, code, True, CurrentTime);
    if (m_locked_group) XkbLockGroup(display, XkbUseCoreKbd, unsigned(m_locked_group));
    if (m_latched_group) XkbLatchGroup(display, XkbUseCoreKbd, unsigned(m_latched_group));
    if (m_locked) XkbLockModifiers(display, XkbUseCoreKbd, m_locked, m_locked);
    if (m_latched) XkbLatchModifiers(display, XkbUseCoreKbd, m_latched, m_latched);
}

} // namespace lumenfold::x11
