// The actions that move data between the host and this computer: open, file_read, file_write,
// clipboard_get and clipboard_set, through the dispatcher on the fake backend. Files lie in the
// fake folders' real temporary Downloads folder.

#include "src/device/actions/files_names.hpp"
#include "src/device/dispatch.hpp"

#include "tests/unit/device/app_fixture.hpp"

#include <fstream>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
using lumenfold::testing::read_text;
namespace fs = std::filesystem;

TEST(DownloadsName, SafeNameReplacesTheNineCharactersAndEveryControlCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"a:b?.txt", "a_b_.txt"},
        {"tab\there", "tab_here"},
        {"<>:\"/\\|?*", "_________"},
        {std::string("nul\0x", 5), "nul_x"},
        {"\x1f\x7f", "__"},
        {"c1 \xC2\x80 \xC2\x9F end", "c1 _ _ end"}, // U+0080 and U+009F
        {"nbsp\xC2\xA0 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "nbsp\xC2\xA0 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {"..", ".."},
        {"", ""},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(safe_file_name(name), safe) << name;
}

TEST(DownloadsName, NumberedNamesSplitAtTheLastDotUnlessItComesFirst) {
    const std::tuple<const char*, std::uint64_t, const char*> cases[] = {
        {"report.txt", 2, "report (2).txt"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"file", 3, "file (3)"},
        {".bashrc", 2, ".bashrc (2)"},
        {"name.", 2, "name (2)."},
        {"...", 2, ".. (2)."},
        {"", 2, " (2)"},
        {".", 2, " (2)"},
        {"..", 2, " (2)"},
        {"x.y", 18446744073709551615ull, "x (18446744073709551615).y"},
    };
    for (const auto& [name, n, numbered] : cases) EXPECT_EQ(numbered_file_name(name, n), numbered) << name;
}

class TransferActions : public testing::AppFixture {
protected:
    ActionResult act(std::string_view name, const Json& args) { return dispatch_action(*app, name, args); }
    fs::path downloads() { return folders.downloads().value(); }
    void put(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> downloads_listing() {
        std::vector<std::string> names;
        if (!fs::exists(downloads())) return names;
        for (const auto& entry : fs::directory_iterator(downloads())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TransferActions, RequiredArgumentsMissingOrOfTheWrongType) {
    const std::tuple<const char*, Json, const char*> cases[] = {
        {"open", Json::object(), "target is required"},
        {"open", Json{{"target", 1}}, "target is required"},
        {"file_read", Json{{"path", nullptr}}, "path is required"},
        {"file_read", Json::array({"/etc/hostname"}), "path is required"},
        {"file_write", Json{{"name", "x"}}, "data is required"},
        {"file_write", Json{{"data", Json::array()}}, "data is required"},
        {"clipboard_set", Json{{"text", 5}}, "text is required"},
        {"clipboard_set", "text", "text is required"},
    };
    for (const auto& [action, args, error] : cases) {
        const auto result = act(action, args);
        ASSERT_FALSE(result) << action << " " << args.dump();
        EXPECT_EQ(result.error(), error) << action << " " << args.dump();
    }
    EXPECT_TRUE(backend.opened().empty());
    EXPECT_TRUE(backend.opened_paths().empty());
    EXPECT_TRUE(downloads_listing().empty());
    EXPECT_EQ(clipboard.open_attempts(), 0);
}

TEST_F(TransferActions, OpenTellsLinksFromPathsByTheirExactBeginning) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a b", true},
        {"http://x", true},
        {"mailto:ann@example.com", true},
        {"HTTPS://example.com", false},
        {"www.example.com", false},
        {"Mailto:ann@example.com", false},
        {"http:/x", false},
        {"/home/ann/report.pdf", false},
        {"relative/dir", false},
        {"", false},
    };
    std::vector<std::string> links, paths;
    for (const auto& [target, link] : cases) {
        const auto result = act("open", Json{{"target", target}});
        ASSERT_TRUE(result) << target << ": " << result.error();
        EXPECT_EQ(*result, Json(nullptr));
        (link ? links : paths).push_back(target);
    }
    EXPECT_EQ(backend.opened(), links);
    EXPECT_EQ(backend.opened_paths(), paths);
}

TEST_F(TransferActions, OpenAnswersTheOpenersText) {
    backend.fail_open_scheme("mailto", "no mail program");
    backend.fail_open_path("/nowhere", "Error when getting information for file");
    EXPECT_EQ(act("open", Json{{"target", "mailto:x@y"}}).error(), "no mail program");
    EXPECT_EQ(act("open", Json{{"target", "/nowhere"}}).error(), "Error when getting information for file");
}

TEST_F(TransferActions, FileWriteAcceptsOnlyCanonicalBase64AndWritesNothingElse) {
    const std::pair<const char*, const char*> refused[] = {
        {"QQ", "Invalid padding"},
        {"QR==", "Invalid last symbol 0x52 ('R') at offset 1, decoded as 0b00010001."},
        {"Q", "Invalid input length: 1"},
        {"QQ==\n", "Invalid symbol 10, offset 4."},
        {"QU JD", "Invalid symbol 32, offset 2."},
        {"QQ==QQ==", "Invalid padding"},
    };
    for (const auto& [data, error] : refused) {
        const auto result = act("file_write", Json{{"data", data}, {"name", "a.bin"}});
        ASSERT_FALSE(result) << data;
        EXPECT_EQ(result.error(), error) << data;
    }
    EXPECT_TRUE(downloads_listing().empty());

    const auto written = act("file_write", Json{{"data", "QQ=="}, {"name", "a.bin"}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, (Json{{"device_path", (downloads() / "a.bin").string()}}));
    EXPECT_EQ(read_text(downloads() / "a.bin"), "A");
    const auto empty = act("file_write", Json{{"data", ""}, {"name", "empty"}});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(fs::file_size(downloads() / "empty"), 0u);
}

TEST_F(TransferActions, DownloadsNumberingNeverReplacesAFile) {
    put(downloads() / "report.txt", "first");
    put(downloads() / "report (2).txt", "second");
    put(downloads() / "archive.tar.gz", "old");
    struct Case {
        Json name;
        const char* stored;
    };
    const Case cases[] = {
        {"report.txt", "report (3).txt"},
        {"archive.tar.gz", "archive.tar (2).gz"},
        {nullptr, "file"},     // absent
        {Json(7), "file (2)"}, // not a string: the default name
        {"", " (2)"},          // the Downloads folder itself exists
        {".", " (3)"},
        {"..", " (4)"},
        {"a:b?.txt", "a_b_.txt"},
        {"name.", "name."},
        {"name.", "name (2)."},
    };
    for (const auto& [name, stored] : cases) {
        Json args{{"data", "aGk="}};
        if (!name.is_null()) args["name"] = name;
        const auto result = act("file_write", args);
        ASSERT_TRUE(result) << name.dump() << ": " << result.error();
        EXPECT_EQ(*result, (Json{{"device_path", (downloads() / stored).string()}})) << name.dump();
        EXPECT_EQ(read_text(downloads() / stored), "hi") << stored;
    }
    EXPECT_EQ(read_text(downloads() / "report.txt"), "first");
    EXPECT_EQ(read_text(downloads() / "report (2).txt"), "second");
    EXPECT_EQ(read_text(downloads() / "archive.tar.gz"), "old");
}

TEST_F(TransferActions, DevicePathIsUsedUnchangedAndReplacesAFileThere) {
    const fs::path target = folders.root() / "elsewhere" / "new" / "x.bin";
    const auto made =
        act("file_write", Json{{"data", "AAEC"}, {"name", "ignored.txt"}, {"device_path", target.string()}});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, (Json{{"device_path", target.string()}}));
    EXPECT_EQ(read_text(target), std::string("\0\1\2", 3));
    ASSERT_TRUE(act("file_write", Json{{"data", "aGk="}, {"device_path", target.string()}}));
    EXPECT_EQ(read_text(target), "hi");
    // An empty device_path means none: the file goes to Downloads.
    const auto downloaded = act("file_write", Json{{"data", "aGk="}, {"name", "d.txt"}, {"device_path", ""}});
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ((*downloaded)["device_path"], (downloads() / "d.txt").string());
}

TEST_F(TransferActions, NoDownloadsFolderAnswersUnknownPath) {
    folders.fail_downloads("no home folder");
    EXPECT_EQ(act("file_write", Json{{"data", "aGk="}}).error(), "unknown path");
}

TEST_F(TransferActions, FileReadAnswersDataAndTheLastComponent) {
    const fs::path file = folders.root() / "docs" / "notes.txt";
    put(file, "hello");
    put(folders.root() / "docs" / "empty", "");
    const std::pair<std::string, Json> cases[] = {
        {file.string(), Json{{"data", "aGVsbG8="}, {"name", "notes.txt"}}},
        {(folders.root() / "docs" / "." / "empty").string(), Json{{"data", ""}, {"name", "empty"}}},
    };
    for (const auto& [path, answer] : cases) {
        const auto result = act("file_read", Json{{"path", path}});
        ASSERT_TRUE(result) << path << ": " << result.error();
        EXPECT_EQ(result->dump(), answer.dump()) << path;
    }
    const std::string folder = (folders.root() / "docs").string();
    EXPECT_EQ(act("file_read", Json{{"path", folder}}).error(), folder + " is not a file");
    const std::string missing = (folders.root() / "missing.txt").string();
    EXPECT_EQ(act("file_read", Json{{"path", missing}}).error(),
              "Can't read " + missing + ": No such file or directory (os error 2)");
}

TEST_F(TransferActions, ClipboardTextComesBackUpToItsFirstNul) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\x89", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\x89"},
        {std::string("before\0after", 12), "before"},
    };
    for (const auto& [held, answered] : cases) {
        clipboard.set_text(held);
        const auto result = act("clipboard_get", Json::object());
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->dump(), (Json{{"text", answered}}).dump());
        EXPECT_FALSE(clipboard.is_open());
    }
}

TEST_F(TransferActions, ClipboardSetReplacesTheTextAndClosesTheClipboard) {
    clipboard.set_text("old");
    ASSERT_EQ(act("clipboard_set", Json{{"text", "new \xF0\x9F\x98\x80"}}), Json(nullptr));
    EXPECT_EQ(clipboard.text(), "new \xF0\x9F\x98\x80");
    ASSERT_EQ(act("clipboard_set", Json{{"text", ""}}), Json(nullptr));
    EXPECT_EQ(clipboard.text(), "");
    EXPECT_FALSE(clipboard.is_open());
}

TEST_F(TransferActions, ClipboardOpenIsTriedSixTimesFiveMillisecondsApart) {
    clipboard.set_text("late");
    clipboard.hold_for(5);
    const auto got = act("clipboard_get", Json::object());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["text"], "late");
    EXPECT_EQ(clipboard.open_attempts(), 6);
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(5)));

    clipboard.hold_for(6);
    EXPECT_EQ(act("clipboard_set", Json{{"text", "x"}}).error(),
              "Can't set the clipboard: The native clipboard is not accessible due to being held by another party.");
    EXPECT_EQ(clipboard.text(), "late");
    EXPECT_EQ(clipboard.open_attempts(), 12);
    EXPECT_EQ(clock.sleeps().size(), 10u);
}

TEST_F(TransferActions, ClipboardFailuresCarryTheirActionsPrefix) {
    clipboard.set_text(std::nullopt);
    EXPECT_EQ(act("clipboard_get", Json::object()).error(),
              "Can't read the clipboard: The clipboard contents were not available in the requested format or the "
              "clipboard is empty.");
    clipboard.fail_writes("Unknown error while interacting with the clipboard: Could not place the specified text to "
                          "the clipboard");
    EXPECT_EQ(act("clipboard_set", Json{{"text", "x"}}).error(),
              "Can't set the clipboard: Unknown error while interacting with the clipboard: Could not place the "
              "specified text to the clipboard");
    EXPECT_FALSE(clipboard.is_open());
}

} // namespace
} // namespace lumenfold::device
