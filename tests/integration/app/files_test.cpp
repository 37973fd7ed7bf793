// The file commands from the chosen host's page: the link is checked against the page's real
// address, as the web view reports it, before the answer that this build saves nothing.

#include "tests/integration/app/host_site.hpp"

namespace lumenfold::app_test {
namespace {

constexpr const char* ANDROID_ONLY =
    "Saving files in the app is for Android; the desktop app opens them in your browser";
constexpr const char* NOT_OURS = "Not a file link from this PC";

// Texts may hold {A} and {B}, the two hosts' origins, and {PA}, host A's port; the page is on A.
struct FileCase {
    const char* name;
    const char* command;
    Json args;
    const char* expected;
};

std::string with_origins(std::string text) {
    const std::pair<std::string, std::string> marks[] = {
        {"{A}", sites().a.origin()}, {"{B}", sites().b.origin()}, {"{PA}", std::to_string(sites().a.port())}};
    for (const auto& [mark, value] : marks)
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    return text;
}

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.command << " " << c.args.dump(); }

class FileCommands : public AppTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileCommands, AnswerAsTheLinkAndThePageSay) {
    const auto a = sites().a.origin();
    connect(a, a);
    Json args = GetParam().args;
    for (auto& [key, value] : args.items())
        if (value.is_string()) value = with_origins(value.get<std::string>());
    EXPECT_EQ(call(GetParam().command, args), refused(GetParam().expected)) << args;
}

INSTANTIATE_TEST_SUITE_P(
    Links, FileCommands,
    ::testing::Values(
        FileCase{"SaveOwnFileLink", "file_save", {{"url", "{A}/files/a.pdf"}, {"name", "a.pdf"}}, ANDROID_ONLY},
        FileCase{"OpenOwnFileLink",
                 "file_open",
                 {{"url", "{A}/files/a.pdf"}, {"name", "a.pdf"}, {"mime", nullptr}},
                 ANDROID_ONLY},
        FileCase{"SchemeInCapitals",
                 "file_save",
                 {{"url", "HTTP://127.0.0.1:{PA}/files/a.pdf"}, {"name", "a"}},
                 ANDROID_ONLY},
        FileCase{"DotSegmentsIntoFiles", "file_save", {{"url", "{A}/x/../files/a"}, {"name", "a"}}, ANDROID_ONLY},
        FileCase{"OtherPort", "file_save", {{"url", "{B}/files/a.pdf"}, {"name", "a.pdf"}}, NOT_OURS},
        FileCase{"OtherPortOpen", "file_open", {{"url", "{B}/files/a.pdf"}, {"name", "a.pdf"}}, NOT_OURS},
        FileCase{"PathFilesx", "file_save", {{"url", "{A}/filesx/a.pdf"}, {"name", "a.pdf"}}, NOT_OURS},
        FileCase{"PathFilesAlone", "file_save", {{"url", "{A}/files"}, {"name", "a.pdf"}}, NOT_OURS},
        FileCase{
            "RelativeLink", "file_save", {{"url", "/files/a.pdf"}, {"name", "a.pdf"}}, "relative URL without a base"},
        FileCase{"NameMissing",
                 "file_save",
                 {{"url", "{A}/files/a.pdf"}},
                 "invalid args `name` for command `file_save`: command file_save missing required key name"},
        FileCase{"SavedReference", "file_open_saved", {{"uri", "content://media/1"}}, ANDROID_ONLY},
        FileCase{"NotASavedReference", "file_open_saved", {{"uri", "CONTENT://media/1"}}, "Not a saved file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The check reads the page's current address: the same link is a file link of one host's page
// and not of the other's.
class FileLinkPage : public AppTest {};

TEST_F(FileLinkPage, FollowsTheChosenHostsPage) {
    const auto a = sites().a.origin();
    const auto b = sites().b.origin();
    const Json args = {{"url", a + "/files/a.pdf"}, {"name", "a.pdf"}};
    connect(a, a);
    EXPECT_EQ(call("file_save", args), refused(ANDROID_ONLY));
    open_picker();
    connect(b, b);
    EXPECT_EQ(call("file_save", args), refused(NOT_OURS));
}

TEST_F(FileLinkPage, AreNotGrantedToThePicker) {
    EXPECT_EQ(call("file_open_saved", {{"uri", "content://media/1"}}), not_allowed("file_open_saved"));
}

} // namespace
} // namespace lumenfold::app_test
