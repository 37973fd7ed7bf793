#include "platform/linux/x11/keyboard_map.hpp"

#include "platform/linux/x11/keysyms.hpp"

#include <algorithm>

namespace lumenfold::x11 {

KeyboardMap KeyboardMap::read(Display* display, const std::set<KeyCode>& borrowed) {
    KeyboardMap map;
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(min_code), max_code - min_code + 1, &per_code);
    if (!syms) return map;
    // Unshifted levels first, so a keysym found on both levels of different keys is typed
    // without Shift.
    for (int level = 0; level < std::min(per_code, 2); ++level) {
        for (int code = min_code; code <= max_code; ++code) {
            if (borrowed.contains(KeyCode(code))) continue;
            const KeySym sym = syms[(code - min_code) * per_code + level];
            if (sym != NoSymbol) map.m_strokes.try_emplace(canonical_keysym(sym), KeyStroke{KeyCode(code), level == 1});
        }
    }
    for (int code = min_code; code <= max_code; ++code) {
        const KeySym* row = syms + (code - min_code) * per_code;
        const bool empty = std::all_of(row, row + per_code, [](KeySym s) { return s == NoSymbol; });
        if (empty || borrowed.contains(KeyCode(code))) map.m_spare.push_back(KeyCode(code));
    }
    XFree(syms);
    if (const std::optional<KeyStroke> shift = map.find(XK_Shift_L); shift && !shift->shift)
        map.m_shift_code = shift->code;
    return map;
}

std::optional<KeyStroke> KeyboardMap::find(KeySym keysym) const {
    const auto it = m_strokes.find(canonical_keysym(keysym));
    if (it == m_strokes.end()) return std::nullopt;
    return it->second;
}

std::optional<KeyStroke> KeyboardMap::stroke(KeySym keysym) const {
    const std::optional<KeyStroke> found = find(keysym);
    if (found && (!found->shift || m_shift_code)) return found;
    return std::nullopt;
}

} // namespace lumenfold::x11
