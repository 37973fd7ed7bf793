#include "src/device/actions/input_keys.hpp"
#include "src/device/keys_text.hpp"

#include <gtest/gtest.h>

namespace lumenfold::device {
namespace {

using os::Key;
using os::NamedKey;
using Json = nlohmann::json;

struct KeysCase {
    const char* name;
    Json args;
    std::vector<Key> modifiers;
    Key key;
};

class KeysParse : public testing::TestWithParam<KeysCase> {};

TEST_P(KeysParse, GivesModifiersAndKey) {
    const auto& c = GetParam();
    auto combo = parse_keys(c.args);
    ASSERT_TRUE(combo.has_value()) << combo.error();
    EXPECT_EQ(combo->modifiers, c.modifiers);
    EXPECT_EQ(combo->key, c.key);
}

INSTANTIATE_TEST_SUITE_P(
    Combos, KeysParse,
    testing::Values(
        KeysCase{"CtrlShiftT",
                 Json{{"keys", "ctrl+shift+t"}},
                 {Key::of(NamedKey::Control), Key::of(NamedKey::Shift)},
                 Key::of(U't')},
        KeysCase{"BlanksAndCapitals", Json{{"keys", "Ctrl + A"}}, {Key::of(NamedKey::Control)}, Key::of(U'a')},
        // The empty parts after "ctrl" are dropped, so ctrl is the key itself.
        KeysCase{"TrailingPluses", Json{{"keys", "ctrl++"}}, {}, Key::of(NamedKey::Control)},
        KeysCase{"WordsOfModifiers",
                 Json{{"keys", "option+cmd+win+super+meta+control+pagedown"}},
                 {Key::of(NamedKey::Alt), Key::of(NamedKey::Meta), Key::of(NamedKey::Meta), Key::of(NamedKey::Meta),
                  Key::of(NamedKey::Meta), Key::of(NamedKey::Control)},
                 Key::of(NamedKey::PageDown)},
        KeysCase{"EnterIsReturn", Json{{"keys", "enter"}}, {}, Key::of(NamedKey::Return)},
        KeysCase{"DelIsDelete", Json{{"keys", "alt+del"}}, {Key::of(NamedKey::Alt)}, Key::of(NamedKey::Delete)},
        KeysCase{"F12", Json{{"keys", "F12"}}, {}, Key::of(NamedKey::F12)},
        KeysCase{"UnicodeBlanksTrimmed",
                 Json{{"keys", "\u3000shift\u00a0+\u2003esc"}},
                 {Key::of(NamedKey::Shift)},
                 Key::of(NamedKey::Escape)},
        KeysCase{"OneAccentedCapital", Json{{"keys", "ctrl+\u00c9"}}, {Key::of(NamedKey::Control)}, Key::of(U'\u00e9')},
        KeysCase{"OneEmoji", Json{{"keys", "\U0001F600"}}, {}, Key::of(U'\U0001F600')},
        KeysCase{"CyrillicCapital", Json{{"keys", "\u0416"}}, {}, Key::of(U'\u0436')},
        // Beyond the blocks a small table would cover: every capital has its small letter.
        KeysCase{"KelvinSignIsK", Json{{"keys", "ctrl+\u212a"}}, {Key::of(NamedKey::Control)}, Key::of(U'k')},
        KeysCase{"FullwidthCapital", Json{{"keys", "\uff21"}}, {}, Key::of(U'\uff41')},
        KeysCase{"TitlecaseDigraph", Json{{"keys", "\u01c4"}}, {}, Key::of(U'\u01c6')},
        KeysCase{"CapitalSharpS", Json{{"keys", "\u1e9e"}}, {}, Key::of(U'\u00df')},
        KeysCase{"ArmenianCapital", Json{{"keys", "\u0531"}}, {}, Key::of(U'\u0561')},
        KeysCase{"GeorgianCapital", Json{{"keys", "\u10a0"}}, {}, Key::of(U'\u2d00')}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeysFailure {
    const char* name;
    Json args;
    const char* error;
};

class KeysRefused : public testing::TestWithParam<KeysFailure> {};

TEST_P(KeysRefused, WithItsText) {
    const auto& c = GetParam();
    auto combo = parse_keys(c.args);
    ASSERT_FALSE(combo.has_value());
    EXPECT_EQ(combo.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, KeysRefused,
    testing::Values(KeysFailure{"F13", Json{{"keys", "ctrl+f13"}}, "Unknown key \"f13\""},
                    KeysFailure{"LetterAsModifier", Json{{"keys", "a+b"}}, "Unknown modifier \"a\""},
                    KeysFailure{"ModifierShownLowerCased", Json{{"keys", " Hyper +x"}}, "Unknown modifier \"hyper\""},
                    KeysFailure{"TwoLetters", Json{{"keys", "ab"}}, "Unknown key \"ab\""},
                    // Capital dotted I lower-cases to two characters, so it names no single key.
                    KeysFailure{"DottedCapitalI", Json{{"keys", "\u0130"}}, "Unknown key \"i\u0307\""},
                    KeysFailure{"Absent", Json::object(), "keys is required"},
                    KeysFailure{"Number", Json{{"keys", 5}}, "keys is required"},
                    KeysFailure{"Empty", Json{{"keys", ""}}, "keys is required"},
                    KeysFailure{"LonePlus", Json{{"keys", "+"}}, "keys is required"},
                    KeysFailure{"OnlyBlanks", Json{{"keys", " + \t+"}}, "keys is required"},
                    KeysFailure{"ArgsNotObject", Json::array({"ctrl+c"}), "keys is required"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NextKeyPart, YieldsTrimmedLowerCasedPartsInOrder) {
    const std::u32string text = U"  Ctrl+ +SHIFT +t ";
    std::u32string_view rest = text;
    std::vector<std::u32string> parts;
    while (auto part = next_key_part(rest)) parts.push_back(*part);
    EXPECT_EQ(parts, (std::vector<std::u32string>{U"ctrl", U"shift", U"t"}));
}

TEST(KeysText, Utf8RoundTripsAndCountsScalars) {
    const std::string text = "a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(decode_utf8(text), U"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(encode_utf8(decode_utf8(text)), text);
    EXPECT_EQ(count_scalars(text), 4u);
    // A stray byte reads as one replacement character rather than swallowing what follows.
    EXPECT_EQ(decode_utf8("a\xff"
                          "b"),
              U"a\uFFFDb");
    EXPECT_EQ(decode_utf8("\xe2\x82"), U"\uFFFD\uFFFD");
}

} // namespace
} // namespace lumenfold::device
