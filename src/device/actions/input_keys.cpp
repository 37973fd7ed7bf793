#include "src/device/actions/input_keys.hpp"

#include "src/device/keys_text.hpp"

#include <array>
#include <utility>

namespace lumenfold::device {

namespace {

using os::NamedKey;

struct Word {
    std::u32string_view word;
    NamedKey key;
};

constexpr std::array MODIFIER_WORDS{
    Word{U"ctrl", NamedKey::Control}, Word{U"control", NamedKey::Control}, Word{U"shift", NamedKey::Shift},
    Word{U"alt", NamedKey::Alt},      Word{U"option", NamedKey::Alt},      Word{U"meta", NamedKey::Meta},
    Word{U"super", NamedKey::Meta},   Word{U"command", NamedKey::Meta},    Word{U"cmd", NamedKey::Meta},
    Word{U"win", NamedKey::Meta},
};

constexpr std::array KEY_WORDS{
    Word{U"up", NamedKey::Up},
    Word{U"down", NamedKey::Down},
    Word{U"left", NamedKey::Left},
    Word{U"right", NamedKey::Right},
    Word{U"home", NamedKey::Home},
    Word{U"end", NamedKey::End},
    Word{U"pageup", NamedKey::PageUp},
    Word{U"pagedown", NamedKey::PageDown},
    Word{U"tab", NamedKey::Tab},
    Word{U"enter", NamedKey::Return},
    Word{U"return", NamedKey::Return},
    Word{U"space", NamedKey::Space},
    Word{U"backspace", NamedKey::Backspace},
    Word{U"delete", NamedKey::Delete},
    Word{U"del", NamedKey::Delete},
    Word{U"escape", NamedKey::Escape},
    Word{U"esc", NamedKey::Escape},
    Word{U"f1", NamedKey::F1},
    Word{U"f2", NamedKey::F2},
    Word{U"f3", NamedKey::F3},
    Word{U"f4", NamedKey::F4},
    Word{U"f5", NamedKey::F5},
    Word{U"f6", NamedKey::F6},
    Word{U"f7", NamedKey::F7},
    Word{U"f8", NamedKey::F8},
    Word{U"f9", NamedKey::F9},
    Word{U"f10", NamedKey::F10},
    Word{U"f11", NamedKey::F11},
    Word{U"f12", NamedKey::F12},
};

std::string in_quotes(std::u32string_view part) { return "\"" + encode_utf8(part) + "\""; }

} // namespace

std::optional<std::u32string> next_key_part(std::u32string_view& rest) {
    while (!rest.empty()) {
        const auto plus = rest.find(U'+');
        const std::u32string_view piece = rest.substr(0, plus);
        rest = plus == std::u32string_view::npos ? std::u32string_view{} : rest.substr(plus + 1);
        std::u32string part = lowercase_text(trim_text(piece));
        if (!part.empty()) return part;
    }
    return std::nullopt;
}

std::optional<os::NamedKey> modifier_key(std::u32string_view word) {
    for (const auto& entry : MODIFIER_WORDS)
        if (entry.word == word) return entry.key;
    return std::nullopt;
}

std::optional<os::Key> key_from_word(std::u32string_view word) {
    for (const auto& entry : KEY_WORDS)
        if (entry.word == word) return os::Key::of(entry.key);
    if (auto modifier = modifier_key(word)) return os::Key::of(*modifier);
    if (word.size() == 1) return os::Key::of(word.front());
    return std::nullopt;
}

Result<KeyCombo> parse_keys(const nlohmann::json& args) {
    std::string text;
    if (args.is_object()) {
        const auto it = args.find("keys");
        if (it != args.end() && it->is_string()) text = it->get<std::string>();
    }
    const std::u32string decoded = decode_utf8(text);
    std::u32string_view rest = decoded;
    std::vector<std::u32string> parts;
    while (auto part = next_key_part(rest)) parts.push_back(std::move(*part));
    if (parts.empty()) return fail("keys is required");

    KeyCombo combo;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto modifier = modifier_key(parts[i]);
        if (!modifier) return fail("Unknown modifier " + in_quotes(parts[i]));
        combo.modifiers.push_back(os::Key::of(*modifier));
    }
    const auto key = key_from_word(parts.back());
    if (!key) return fail("Unknown key " + in_quotes(parts.back()));
    combo.key = *key;
    return combo;
}

} // namespace lumenfold::device
