// The helper's output lines: which lines are events, how each changes the status, and how the
// byte stream is cut into lines.

#include "src/net/helper_events.hpp"
#include "src/net/helper_start.hpp"
#include "src/net/status.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace lumenfold::net {
namespace {

using Opt = std::optional<std::string>;

// An event of nullopt means the line is not taken as an event.
struct LineCase {
    const char* name;
    std::string line;
    std::optional<HelperEvent> event;
};

class EventLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(EventLines, ReadAsTheHelperMeantThem) { EXPECT_EQ(parse_helper_event(GetParam().line), GetParam().event); }

// A line must be exactly one JSON value, with only blanks around it; a byte order mark is refused
// even after a blank. In object form, members may come in any order and be null. A repeated event
// or state refuses the line, while repeated or nested unknown members are ignored. The event's
// case is kept. The array form needs exactly four elements, placed in HelperEvent's member order,
// each a string or null.
INSTANTIATE_TEST_SUITE_P(
    Lines, EventLines,
    ::testing::Values(
        LineCase{"empty", "", std::nullopt}, LineCase{"blank", " \t ", std::nullopt},
        LineCase{"empty_object", "{}", std::nullopt}, LineCase{"invalid_json", "{\"event\":", std::nullopt},
        LineCase{"trailing_text", R"({"event":"state"} x)", std::nullopt},
        LineCase{"byte_order_mark", "\xEF\xBB\xBF{\"event\":\"state\",\"state\":\"Running\"}", std::nullopt},
        LineCase{"byte_order_mark_after_a_blank", " \xEF\xBB\xBF[\"state\",null,null,null]", std::nullopt},
        LineCase{"a_string", R"("state")", std::nullopt}, LineCase{"event_not_text", R"({"event":1})", std::nullopt},
        LineCase{"state_not_text", R"({"event":"state","state":true})", std::nullopt},
        LineCase{"object", R"({"event":"login","url":"https://x/y"})", HelperEvent{"login", {}, "https://x/y", {}}},
        LineCase{"any_order_and_nulls", R"( {"error":null,"state":"Running","event":"state"} )",
                 HelperEvent{"state", "Running", {}, {}}},
        LineCase{"event_twice", R"({"event":"state","event":"login"})", std::nullopt},
        LineCase{"state_twice", R"({"event":"state","state":"a","state":"b"})", std::nullopt},
        LineCase{"unknown_twice", R"({"event":"state","x":1,"x":2})", HelperEvent{"state", {}, {}, {}}},
        LineCase{"extra_member_holding_an_array", R"({"event":"error","error":"e","extra":[1,{"event":2}]})",
                 HelperEvent{"error", {}, {}, "e"}},
        LineCase{"capital_login", R"({"event":"LOGIN"})", HelperEvent{"LOGIN", {}, {}, {}}},
        LineCase{"array_of_four", R"(["state","Running",null,null])", HelperEvent{"state", "Running", {}, {}}},
        LineCase{"array_of_two", R"(["state","Running"])", std::nullopt},
        LineCase{"array_of_five", R"(["state",null,null,null,null])", std::nullopt},
        LineCase{"array_wrong_type", R"(["state",1,null,null])", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Statuses read as {state, login_url, error}; published is what apply_helper_event returned, and
// stays false when the line does not parse.
struct Transition {
    const char* name;
    NetworkStatus before;
    std::string line;
    NetworkStatus after;
    bool published;
};

class Transitions : public ::testing::TestWithParam<Transition> {};

TEST_P(Transitions, ChangeTheStatusAsTheLineSays) {
    const auto& c = GetParam();
    NetworkStatus status = c.before;
    bool published = false;
    // A line that does not parse leaves the status untouched and is never applied.
    if (auto event = parse_helper_event(c.line)) published = apply_helper_event(status, *event);
    EXPECT_EQ(status, c.after);
    EXPECT_EQ(published, c.published);
}

// All three members are set, so each transition shows which ones it keeps or clears.
const NetworkStatus signing_in{"NeedsLogin", "https://l/a", "old"};

// login sets NeedsLogin, replaces the URL (clearing it when absent) and keeps the error. "Running"
// clears the URL and the error, while any other state keeps both. A state event without a state
// sets an empty state. error replaces only the error, and null clears it. Unknown words, "LOGIN"
// among them, change nothing and return false.
INSTANTIATE_TEST_SUITE_P(
    Table, Transitions,
    ::testing::Values(
        Transition{"login",
                   {"Starting", {}, "e"},
                   R"({"event":"login","url":"https://l/b"})",
                   {"NeedsLogin", "https://l/b", "e"},
                   true},
        Transition{"login_without_url", signing_in, R"({"event":"login"})", {"NeedsLogin", {}, "old"}, true},
        Transition{"running_clears_link_and_error",
                   signing_in,
                   R"({"event":"state","state":"Running"})",
                   {"Running", {}, {}},
                   true},
        Transition{"array_running", signing_in, R"(["state","Running",null,null])", {"Running", {}, {}}, true},
        Transition{"other_state_keeps",
                   signing_in,
                   R"({"event":"state","state":"Joining"})",
                   {"Joining", "https://l/a", "old"},
                   true},
        Transition{"state_without_state", signing_in, R"({"event":"state"})", {"", "https://l/a", "old"}, true},
        Transition{
            "error", signing_in, R"({"event":"error","error":"bad"})", {"NeedsLogin", "https://l/a", "bad"}, true},
        Transition{"error_null_clears",
                   signing_in,
                   R"({"event":"error","error":null})",
                   {"NeedsLogin", "https://l/a", {}},
                   true},
        Transition{"capital_login_ignored", signing_in, R"({"event":"LOGIN","url":"https://l/c"})", signing_in, false},
        Transition{"unknown_word_ignored", signing_in, R"({"event":"ready"})", signing_in, false},
        Transition{"blank_skipped", signing_in, "", signing_in, false},
        Transition{"invalid_skipped", signing_in, "{", signing_in, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Hands out the given chunks, then the end (or an error).
class Chunks final : public os::OutputPipe {
public:
    // Each read copies at most out.size() bytes and never more than the front chunk, so chunk
    // edges show as separate reads. Once the chunks are gone, read returns 0 for the end, or the
    // "broken" error when fail_at_end is set.
    Chunks(std::deque<std::string> chunks, bool fail_at_end = false)
        : m_chunks(std::move(chunks)), m_fail(fail_at_end) {}
    Result<std::size_t> read(std::span<char> out) override {
        if (m_chunks.empty()) return m_fail ? Result<std::size_t>(fail("broken")) : Result<std::size_t>(0);
        auto& front = m_chunks.front();
        const auto n = std::min(out.size(), front.size());
        std::copy_n(front.begin(), n, out.begin());
        // The copied bytes are erased, so a short buffer makes the next read continue inside the
        // same chunk.
        front.erase(0, n);
        if (front.empty()) m_chunks.pop_front();
        return n;
    }
    void stop() override {}

private:
    std::deque<std::string> m_chunks;
    bool m_fail;
};

// Reads until next() gives nothing, which happens both at the end and on a read error.
std::vector<std::string> all_lines(os::OutputPipe& input) {
    LineReader reader(input);
    std::vector<std::string> out;
    while (auto line = reader.next()) out.push_back(*line);
    return out;
}

// Only "\n" ends a line, and one "\r" right before it is dropped. Lines join across chunks, giving
// "bc". In "\r\r\n" only the last "\r" goes, leaving "\r". The final "d\r" has no line feed, so it
// is kept whole.
TEST(HelperOutput, IsCutAtLineFeedsWithoutTheirCarriageReturn) {
    Chunks input({"a\r\nb", "c\n\n", "\r\r\nd\r"});
    EXPECT_EQ(all_lines(input), (std::vector<std::string>{"a", "bc", "", "\r", "d\r"}));
}

TEST(HelperOutput, LinesHaveNoLengthLimit) {
    const std::string big(3 * 1024 * 1024 + 7, 'x');
    // 3 MiB + 7 bytes, split at byte 5000 over two chunks, still come back as one line.
    Chunks input({big.substr(0, 5000), big.substr(5000) + "\nnext\n"});
    const auto lines = all_lines(input);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], big);
    EXPECT_EQ(lines[1], "next");
}

TEST(HelperOutput, ReadErrorEndsTheLinesAndDropsTheUnfinishedOne) {
    // The error after "two" drops that unfinished line, whereas a clean end keeps it, as "d\r"
    // shows above.
    Chunks input({"one\ntwo"}, true);
    EXPECT_EQ(all_lines(input), (std::vector<std::string>{"one"}));
}

struct NameCase {
    const char* name;
    std::string computer;
    std::string node;
};

class NodeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(NodeNames, FollowTheComputersName) { EXPECT_EQ(node_name_from(GetParam().computer), GetParam().node); }

INSTANTIATE_TEST_SUITE_P(Names, NodeNames,
                         ::testing::Values(NameCase{"windows_name", "DESKTOP-7QK2M", "desktop-7qk2m-app"},
                                           NameCase{"dots_and_underscores", "my_host.local", "my-host-local-app"},
                                           NameCase{"empty", "", "device-app"},
                                           NameCase{"only_greek", "Ωμέγα", "device-app"},
                                           NameCase{"umlaut_and_blanks", "--Büro  PC--", "b-ro-pc-app"},
                                           NameCase{"kelvin_sign_lowers_to_ascii", "\u212A9", "k9-app"},
                                           NameCase{"dotted_capital_i", "\u0130X", "i-x-app"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The output is compact, with state, login_url and error in that order and null for absent
// members. Quotes, line feeds and backslashes are escaped, while "é" is written as is.
TEST(NetworkStatusText, HasThreeMembersInOrderWithoutBlanks) {
    EXPECT_EQ(serialize_network_status({"Starting", {}, {}}), R"({"state":"Starting","login_url":null,"error":null})");
    EXPECT_EQ(serialize_network_status({"", "https://l/x?a=1&b=\"", "line\nnext \\ é"}),
              R"({"state":"","login_url":"https://l/x?a=1&b=\"","error":"line\nnext \\ é"})");
}

} // namespace
} // namespace lumenfold::net
