#include "platform/linux/x11/keysyms.hpp"
#include "platform/linux/x11/xlib.hpp"

namespace lumenfold::x11 {

namespace {

constexpr KeySym unicode_base = 0x01000000;

struct ControlKey {
    char32_t character;
    KeySym keysym;
};

// The control characters that XLookupString produces from these keys, so each one travels as the
// key that a user would press for it.
constexpr ControlKey control_keys[] = {
    {U'\b', XK_BackSpace}, {U'\t', XK_Tab},      {U'\n', XK_Linefeed},
    {U'\r', XK_Return},    {U'\x1b', XK_Escape}, {U'\x7f', XK_Delete},
};

} // namespace

KeySym named_keysym(os::NamedKey key) {
    using os::NamedKey;
    switch (key) {
    case NamedKey::Control: return XK_Control_L;
    case NamedKey::Shift: return XK_Shift_L;
    case NamedKey::Alt: return XK_Alt_L;
    case NamedKey::Meta: return XK_Super_L;
    case NamedKey::Up: return XK_Up;
    case NamedKey::Down: return XK_Down;
    case NamedKey::Left: return XK_Left;
    case NamedKey::Right: return XK_Right;
    case NamedKey::Home: return XK_Home;
    case NamedKey::End: return XK_End;
    case NamedKey::PageUp: return XK_Prior;
    case NamedKey::PageDown: return XK_Next;
    case NamedKey::Tab: return XK_Tab;
    case NamedKey::Return: return XK_Return;
    case NamedKey::Space: return XK_space;
    case NamedKey::Backspace: return XK_BackSpace;
    case NamedKey::Delete: return XK_Delete;
    case NamedKey::Escape: return XK_Escape;
    case NamedKey::F1: return XK_F1;
    case NamedKey::F2: return XK_F2;
    case NamedKey::F3: return XK_F3;
    case NamedKey::F4: return XK_F4;
    case NamedKey::F5: return XK_F5;
    case NamedKey::F6: return XK_F6;
    case NamedKey::F7: return XK_F7;
    case NamedKey::F8: return XK_F8;
    case NamedKey::F9: return XK_F9;
    case NamedKey::F10: return XK_F10;
    case NamedKey::F11: return XK_F11;
    case NamedKey::F12: return XK_F12;
    }
    return NoSymbol;
}

std::optional<KeySym> character_keysym(char32_t character) {
    if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
    for (const ControlKey& control : control_keys) {
        if (control.character == character) return control.keysym;
    }
    // Latin-1 keysyms equal their code points only for the printable ranges; everything else
    // (the C0 and C1 controls included) has no legacy keysym.
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) return KeySym(character);
    return unicode_base + character;
}

KeySym canonical_keysym(KeySym keysym) {
    if (keysym >= unicode_base + 0x20 && keysym <= unicode_base + 0xff) {
        const auto code = char32_t(keysym - unicode_base);
        if (code <= 0x7e || code >= 0xa0) return code;
    }
    return keysym;
}

std::optional<char32_t> keysym_character(KeySym keysym) {
    keysym = canonical_keysym(keysym);
    for (const ControlKey& control : control_keys) {
        if (control.keysym == keysym) return control.character;
    }
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return char32_t(keysym);
    if (keysym >= unicode_base && keysym <= unicode_base + 0x10FFFF) return char32_t(keysym - unicode_base);
    return std::nullopt;
}

} // namespace lumenfold::x11
