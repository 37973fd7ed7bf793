#pragma once

// Reading the `keys` argument of the key action: "ctrl+shift+t" into the modifiers to hold and
// the one key to click.

#include "platform/os/input.hpp"
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::device {

struct KeyCombo {
    std::vector<os::Key> modifiers; // pressed in this order, released in reverse
    os::Key key;                    // clicked while the modifiers are held
    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

// Yields the next non-empty part of a keys text and moves `rest` past it: the text is split at
// every "+", each piece trimmed of Unicode white space and lower-cased; empty pieces are skipped.
// Answers nothing once the text is used up.
std::optional<std::u32string> next_key_part(std::u32string_view& rest);

// The modifier that a (lower-cased) word names: ctrl, control, shift, alt, option, meta, super,
// command, cmd, win.
std::optional<os::NamedKey> modifier_key(std::u32string_view word);

// The key that the last part names: a key word, a modifier word, or exactly one character.
std::optional<os::Key> key_from_word(std::u32string_view word);

// Reads `keys` from the action's arguments (a missing or non-text value reads as empty text).
// Fails with "keys is required", "Unknown modifier \"x\"" or "Unknown key \"x\"".
Result<KeyCombo> parse_keys(const nlohmann::json& args);

} // namespace lumenfold::device
