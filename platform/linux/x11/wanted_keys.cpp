#include "platform/linux/x11/wanted_keys.hpp"

#include "platform/linux/x11/keysyms.hpp"
#include "platform/os/input_errors.hpp"

#include <cstdio>
#include <string>

namespace lumenfold::x11 {

namespace {

namespace errors = os::input_errors;

std::string code_point_name(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool is_character(const os::KeyEvent& event, bool down, bool (*test)(char32_t)) {
    return event.key.kind == os::Key::Kind::Character && event.down == down && test(event.key.character);
}

// Callers that count text in UTF-16 code units hand over a character beyond U+FFFF as the press
// and release of its two surrogates; X has keysyms for whole characters only, so such a pair of
// clicks becomes one click of the character.
std::vector<os::KeyEvent> join_surrogates(std::span<const os::KeyEvent> events) {
    std::vector<os::KeyEvent> joined;
    joined.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i + 3 < events.size() && is_character(events[i], true, is_high_surrogate) &&
            events[i + 1] == os::KeyEvent{events[i].key, false} &&
            is_character(events[i + 2], true, is_low_surrogate) &&
            events[i + 3] == os::KeyEvent{events[i + 2].key, false}) {
            const char32_t high = events[i].key.character;
            const char32_t low = events[i + 2].key.character;
            const char32_t full = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
            joined.push_back({os::Key::of(full), true});
            joined.push_back({os::Key::of(full), false});
            i += 3;
            continue;
        }
        joined.push_back(events[i]);
    }
    return joined;
}

} // namespace

Result<std::vector<WantedKey>> wanted_keys(std::span<const os::KeyEvent> events) {
    std::vector<WantedKey> wanted;
    wanted.reserve(events.size());
    for (const os::KeyEvent& event : join_surrogates(events)) {
        if (event.key.kind == os::Key::Kind::Named) {
            wanted.push_back({named_keysym(event.key.named), event.down});
            continue;
        }
        const char32_t c = event.key.character;
        if (c == 0) return fail(errors::invalid_input(errors::null_byte));
        const std::optional<KeySym> keysym = character_keysym(c);
        if (!keysym) return fail(errors::mapping_failed(code_point_name(c) + " is not a character"));
        wanted.push_back({*keysym, event.down});
    }
    return wanted;
}

} // namespace lumenfold::x11
