/*
 * Tests the host-list file format from three sides: parse_host_list on text, write_host_list on a
 * HostList, and read_host_list on a path. The parse cases run as one parameterised suite whose
 * expected value is empty where the text must be refused. The writer is checked for its exact
 * layout and for a round trip through the parser. The reader is driven over a temporary folder
 * where each case puts a different kind of entry at the path. Only whether a list comes back, and
 * which list, is checked, never the error text.
 */
#include "src/hosts/host_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumenfold::hosts {
namespace {

// One parse input with the list it must yield. The name becomes the test's name through the
// generator given to INSTANTIATE_TEST_SUITE_P, so each name must be unique and made of letters,
// digits and underscores.
struct ParseCase {
    const char* name;
    std::string text;
    std::optional<HostList> expected; // none: not a host list
};

class ParseHostList : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseHostList, ReadsOnlyWellFormedLists) {
    const auto& c = GetParam();
    auto list = parse_host_list(c.text);
    // A refused text only needs to fail; its error message is not compared.
    if (!c.expected) {
        EXPECT_FALSE(list.has_value()) << c.text;
        return;
    }
    // Streaming list.error() shows the parser's reason when a text that should be accepted is
    // refused.
    ASSERT_TRUE(list.has_value()) << list.error();
    EXPECT_EQ(*list, *c.expected);
}

// Accepted texts are an object with a required hosts array and an optional current that may be
// null, or a two-element array of current and hosts. Other members are skipped whatever they hold,
// even a repeated key inside them. Refused are a repeated hosts or current at the top, text after
// the value, a byte order mark, bad UTF-8, non-text entries, arrays of other lengths, and empty or
// null input.
INSTANTIATE_TEST_SUITE_P(
    Files, ParseHostList,
    testing::Values(
        ParseCase{"object", R"({"current":"http://localhost:4410","hosts":["http://localhost:4410"]})",
                  HostList{"http://localhost:4410", {"http://localhost:4410"}}},
        ParseCase{"current_absent_is_null", R"({"hosts":["https://a.example"]})",
                  HostList{std::nullopt, {"https://a.example"}}},
        ParseCase{"other_members_skipped", R"({"hosts":[],"x":{"y":[1,2]},"current":null})", HostList{}},
        ParseCase{"repeated_key_inside_a_skipped_member", R"({"x":{"hosts":1,"hosts":2},"hosts":["https://a"]})",
                  HostList{std::nullopt, {"https://a"}}},
        ParseCase{"duplicates_kept_as_written", R"({"current":"https://b","hosts":["https://a","https://a"]})",
                  HostList{"https://b", {"https://a", "https://a"}}},
        ParseCase{"array_form", R"([null, ["https://a.example"]])", HostList{std::nullopt, {"https://a.example"}}},
        ParseCase{"surrounding_white_space", " \t\r\n{\"hosts\":[]}\n ", HostList{}},
        ParseCase{"only_current", R"({"current":"https://a"})", std::nullopt},
        ParseCase{"byte_order_mark", "\xEF\xBB\xBF{\"hosts\":[]}", std::nullopt},
        ParseCase{"trailing_text", R"({"hosts":[]} x)", std::nullopt},
        ParseCase{"two_values", R"({"hosts":[]}{"hosts":[]})", std::nullopt},
        ParseCase{"member_twice", R"({"hosts":[],"hosts":[]})", std::nullopt},
        ParseCase{"current_twice", R"({"current":null,"current":null,"hosts":[]})", std::nullopt},
        ParseCase{"not_utf8", "{\"hosts\":[\"\xFF\"]}", std::nullopt},
        ParseCase{"host_not_text", R"({"hosts":[1]})", std::nullopt},
        ParseCase{"current_not_text", R"({"current":5,"hosts":[]})", std::nullopt},
        ParseCase{"array_of_three", R"([null, [], 1])", std::nullopt},
        ParseCase{"array_of_one", R"([null])", std::nullopt}, ParseCase{"empty", "", std::nullopt},
        ParseCase{"null", "null", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The written form puts each member on its own line indented by two spaces and keeps an empty
// hosts list as [] on its own line. A missing current is written as null, and the text ends at the
// closing brace with no line break after it.
TEST(WriteHostList, WritesTheFileLayoutWithoutFinalLineBreak) {
    EXPECT_EQ(write_host_list(HostList{}), "{\n  \"current\": null,\n  \"hosts\": []\n}");
    EXPECT_EQ(write_host_list(HostList{"http://localhost:4410", {"http://localhost:4410", "https://b.example"}}),
              "{\n  \"current\": \"http://localhost:4410\",\n  \"hosts\": [\n    \"http://localhost:4410\",\n"
              "    \"https://b.example\"\n  ]\n}");
}

// A quote and a backslash in both current and a host must be escaped so that the parser gives back
// an equal list.
TEST(WriteHostList, EscapesAndRoundTrips) {
    HostList list{"https://a\"b", {"https://a\"b", "https://\\c"}};
    auto back = parse_host_list(write_host_list(list));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
}

// What lies at the file's place decides whether it is read at all: a regular file, also through
// a symlink, is read; anything that could hold the start up or fill the memory is refused
// without waiting, and a missing file is simply no list.
TEST(ReadHostList, ReadsOnlyRegularFilesOfASettingsFilesSize) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs from sharing one folder. The folder is cleared first so
    // that entries left by an earlier run with the same id do not make create_symlink or mkfifo
    // fail on an existing path.
    const fs::path root = fs::temp_directory_path() / ("lumenfold-hosts-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string text = R"({"current":"https://a","hosts":["https://a"]})";
    const HostList listed{"https://a", {"https://a"}};
    // real.json is the target of the symlink case.
    std::ofstream(root / "real.json") << text;

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<HostList> read; // none: refused
    };
    // Each case's make puts its kind of entry at a path named after the case. The missing case
    // leaves the path empty and expects an empty list, not a refusal.
    const std::vector<Case> cases{
        {"regular", [&](const fs::path& p) { std::ofstream(p) << text; }, listed},
        {"symlink_to_regular", [&](const fs::path& p) { fs::create_symlink(root / "real.json", p); }, listed},
        {"missing", [](const fs::path&) {}, HostList{}},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt},
        {"dev_zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt},
        {"over_16_mib",
         [](const fs::path& p) {
             std::ofstream(p) << "{";
             // resize_file pads with zero bytes up to 16 * 1024 * 1024 + 1 = 16777217 bytes, one
             // byte past 16 MiB.
             fs::resize_file(p, 16 * 1024 * 1024 + 1);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path path = root / (std::string(c.name) + ".json");
        c.make(path);
        auto read = read_host_list(path);
        // Whether a list came back is compared first, and the lists themselves only when both
        // sides have one, so a refused case never dereferences an empty optional.
        EXPECT_EQ(read.has_value(), c.read.has_value()) << c.name;
        if (read && c.read) {
            EXPECT_EQ(*read, *c.read) << c.name;
        }
    }
    // Removes every entry made above, including the fifo and the symlinks.
    fs::remove_all(root);
}

} // namespace
} // namespace lumenfold::hosts
