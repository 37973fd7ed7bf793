#include "src/device/requester.hpp"
#include "src/device/summary.hpp"

#include <gtest/gtest.h>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;

struct SummaryCase {
    const char* name;
    const char* action;
    Json args;
    std::string summary;
};

class Summary : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, SaysWhatTheActionIs) {
    const auto& c = GetParam();
    EXPECT_EQ(action_summary(c.action, c.args), c.summary);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Summary,
    testing::Values(SummaryCase{"Key", "key", Json{{"keys", "ctrl+c"}}, "pressed ctrl+c"},
                    SummaryCase{"KeyWithoutKeys", "key", Json::object(), "pressed "},
                    SummaryCase{"KeysNotText", "key", Json{{"keys", 3}}, "pressed "},
                    SummaryCase{"TypeCountsCharacters", "type", Json{{"text", "caf\u00e9s"}}, "typed 5 characters"},
                    SummaryCase{"TypeEmoji", "type", Json{{"text", "\U0001F600\U0001F600"}}, "typed 2 characters"},
                    SummaryCase{"TypeNoText", "type", Json(nullptr), "typed 0 characters"},
                    SummaryCase{"RunKeepsLineBreaks", "run", Json{{"command", "ls\npwd"}}, "ran: ls\npwd"},
                    SummaryCase{"Open", "open", Json{{"target", "https://x.test"}}, "opened https://x.test"},
                    SummaryCase{"Click", "click", Json{{"x", 100}, {"y", 200.5}}, "click at 100,200.5"},
                    SummaryCase{"MoveWithoutY", "move", Json{{"x", 100}}, "move at 100,null"},
                    SummaryCase{"XAsString", "click", Json{{"x", "7"}, {"y", -3}}, "click at \"7\",-3"},
                    SummaryCase{"MoveArgsNotObject", "move", Json::array({1, 2}), "move at null,null"},
                    SummaryCase{"FileRead", "file_read", Json{{"path", "/tmp/a b"}}, "copied /tmp/a b to the host"},
                    SummaryCase{"FileWriteWithoutName", "file_write", Json{{"data", "AA=="}}, "received "},
                    SummaryCase{"ClipboardSet", "clipboard_set", Json{{"text", "h\u00e9"}},
                                "set the clipboard (2 characters)"},
                    SummaryCase{"Drag", "drag", Json{{"from_x", 1}}, "drag"},
                    SummaryCase{"Scroll", "scroll", Json::object(), "scroll"},
                    SummaryCase{"CapitalScreenshot", "Screenshot", Json::object(), "Screenshot"},
                    SummaryCase{"ClipboardGet", "clipboard_get", Json::object(), "clipboard_get"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RequesterCase {
    const char* name;
    std::string given;
    std::string cleaned;
};

class Requester : public testing::TestWithParam<RequesterCase> {};

TEST_P(Requester, IsCleaned) {
    const auto& c = GetParam();
    EXPECT_EQ(clean_requester(c.given), c.cleaned);
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// 130 characters of which 10 are control characters, spread through the text.
std::string mixed_130() {
    std::string out;
    for (int i = 0; i < 120; ++i) {
        out += static_cast<char>('a' + i % 26);
        if (i % 12 == 5) out += (i % 24 == 5) ? "\x07" : "\xc2\x85"; // BEL and U+0085
    }
    return out;
}

std::string letters_120() {
    std::string out;
    for (int i = 0; i < 120; ++i) out += static_cast<char>('a' + i % 26);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, Requester,
                         testing::Values(RequesterCase{"TwoHundredLetters", repeat("x", 200), repeat("x", 120)},
                                         RequesterCase{"TwoHundredAccents", repeat("\u00e9", 200),
                                                       repeat("\u00e9", 120)},
                                         RequesterCase{"BellAndLineFeed", "Ann\x07 B\nob", "Ann Bob"},
                                         RequesterCase{"TenControlsInOneThirty", mixed_130(), letters_120()},
                                         RequesterCase{"DeleteAndC1Dropped",
                                                       "a\x7f"
                                                       "b\xc2\x9f"
                                                       "c",
                                                       "abc"},
                                         RequesterCase{"FormatAndSeparatorsStay", "a\u200db\u2028c", "a\u200db\u2028c"},
                                         RequesterCase{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumenfold::device
