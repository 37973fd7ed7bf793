#pragma once

#include "platform/linux/x11/xlib.hpp"
#include "platform/os/input.hpp"

#include <optional>

namespace lumenfold::x11 {

// The keysym of a named key; the modifiers are their left-hand keys.
KeySym named_keysym(os::NamedKey key);

// The keysym that types `character`: the key X itself associates with a control character
// (Tab, Return, BackSpace, ...), the Latin-1 keysym below U+0100, else the Unicode keysym
// (0x01000000 + code point). Nothing for NUL, surrogates and values beyond U+10FFFF.
std::optional<KeySym> character_keysym(char32_t character);

// One spelling for each keysym that has two: a Unicode keysym of a Latin-1 character becomes the
// Latin-1 keysym, so a keyboard map and a wanted character can be compared directly.
KeySym canonical_keysym(KeySym keysym);

// The character that a keysym types, when it types one: the inverse of character_keysym. Keypad
// and function keysyms answer nothing.
std::optional<char32_t> keysym_character(KeySym keysym);

} // namespace lumenfold::x11
