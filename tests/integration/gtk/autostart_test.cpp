// Start at login on XDG autostart entries, in temporary folders.

#include "platform/linux/gtk/xdg_autostart.hpp"
#include "tests/fixtures/read_text.hpp"
#include "tests/integration/gtk/support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace lumenfold::gtk_test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary root holding both autostart folders, so entries written by one
// test never reach another test or the real system folders.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so afterwards pattern holds the created folder's
        // name; if it fails, the assertion ends SetUp before root is set.
        char pattern[] = "/tmp/lumenfold-autostart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Neither folder is created here; each test makes only the ones it needs, which is how the
        // fallback test leaves the all-users folder unwritable.
        dirs = {root / "etc-xdg" / "autostart", root / "config" / "autostart"};
    }
    void TearDown() override { fs::remove_all(root); }

    // Builds the autostart for an entry named Lumenfold, launched with --autostart, working in the
    // folders given.
    std::unique_ptr<shell::Autostart> make(std::optional<gtk::AutostartDirs> use) {
        return gtk::make_xdg_autostart({"Lumenfold", {"--autostart"}}, std::move(use));
    }

    fs::path root;
    gtk::AutostartDirs dirs;
};

TEST_F(AutostartTest, EnableWritesTheAllUsersEntryWhenItMay) {
    // Only the all-users folder's parent exists, so enable itself must create the autostart folder
    // there; the entry is expected in it and not in the user's folder.
    fs::create_directories(dirs.system.parent_path());
    auto autostart = make(dirs);
    EXPECT_FALSE(autostart->is_enabled().value());
    ASSERT_TRUE(autostart->enable());
    const auto entry = dirs.system / "Lumenfold.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(dirs.user / "Lumenfold.desktop"));
    const std::string text = lumenfold::testing::read_text(entry);
    // The Exec line should name the running test binary, read through /proc/self/exe, quoted the
    // same way enable quotes it.
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Lumenfold\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exec=" + gtk::quote_exec_argument(program) + " --autostart\n"), std::string::npos) << text;
    EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
    EXPECT_NE(text.find("Hidden=false\n"), std::string::npos);
    EXPECT_TRUE(autostart->is_enabled().value());

    // Disabling removes the entry that enable wrote, and is_enabled then reports false.
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(autostart->is_enabled().value());
}

TEST_F(AutostartTest, EnableFallsBackToTheUsersFolder) {
    // The all-users folder's parent does not exist, so it cannot be written.
    dirs.system = root / "missing" / "deeper" / "autostart";
    auto autostart = make(dirs);
    ASSERT_TRUE(autostart->enable());
    EXPECT_TRUE(fs::exists(dirs.user / "Lumenfold.desktop"));
    // The failed write to the all-users path leaves nothing behind there, not even the folders.
    EXPECT_FALSE(fs::exists(dirs.system));
    EXPECT_TRUE(autostart->is_enabled().value());
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(dirs.user / "Lumenfold.desktop"));
    EXPECT_FALSE(autostart->is_enabled().value());
    // Disabling what is off is no failure.
    EXPECT_TRUE(autostart->disable());
}

// A user entry with Hidden=true makes the program count as not started at login, even though the
// all-users entry is still there.
TEST_F(AutostartTest, AHiddenUserEntryOverridesTheAllUsersOne) {
    fs::create_directories(dirs.system);
    fs::create_directories(dirs.user);
    std::ofstream(dirs.system / "Lumenfold.desktop") << "[Desktop Entry]\nType=Application\nName=Lumenfold\nExec=x\n";
    auto autostart = make(dirs);
    EXPECT_TRUE(autostart->is_enabled().value());
    std::ofstream(dirs.user / "Lumenfold.desktop") << "[Desktop Entry]\nType=Application\nHidden=true\n";
    EXPECT_FALSE(autostart->is_enabled().value());
    // Enabling again takes the hiding entry away.
    ASSERT_TRUE(autostart->enable());
    // Enable removes the hiding user entry instead of writing a second one, so the all-users entry
    // counts again.
    EXPECT_FALSE(fs::exists(dirs.user / "Lumenfold.desktop"));
    EXPECT_TRUE(autostart->is_enabled().value());
}

TEST_F(AutostartTest, AnUnreadableEntryIsAnError) {
    fs::create_directories(dirs.user);
    std::ofstream(dirs.user / "Lumenfold.desktop") << "this is not a key file\n";
    auto autostart = make(dirs);
    // The result itself, not its value, is tested: a file that is not a key file yields an error
    // rather than a plain false.
    EXPECT_FALSE(autostart->is_enabled());
}

TEST_F(AutostartTest, FoldersComeFromTheEnvironment) {
    ScopedEnv env;
    // The all-users folder comes from LUMENFOLD_AUTOSTART_SYSTEM_DIR, and the user's folder is
    // XDG_CONFIG_HOME plus autostart; with the variable unset, the all-users folder is
    // /etc/xdg/autostart.
    env.set("LUMENFOLD_AUTOSTART_SYSTEM_DIR", dirs.system.string());
    env.set("XDG_CONFIG_HOME", (root / "config").string());
    const auto found = gtk::autostart_dirs("Lumenfold");
    EXPECT_EQ(found.system, dirs.system);
    EXPECT_EQ(found.user, dirs.user);
    env.set("LUMENFOLD_AUTOSTART_SYSTEM_DIR", std::nullopt);
    EXPECT_EQ(gtk::autostart_dirs("Lumenfold").system, fs::path("/etc/xdg/autostart"));
}

TEST(ExecQuotingTest, ArgumentsAreQuotedAsDesktopEntriesAsk) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    // Plain arguments pass through unchanged; one with a space, a quote, a dollar sign or a
    // backslash is wrapped in double quotes, with the quote, dollar and backslash escaped; % is
    // doubled; an empty argument becomes "".
    const std::vector<Case> cases{
        {"/usr/bin/lumenfold", "/usr/bin/lumenfold"},
        {"--autostart", "--autostart"},
        {"/opt/My Apps/lumenfold", "\"/opt/My Apps/lumenfold\""},
        {"a\"b", "\"a\\\"b\""},
        {"$HOME", "\"\\$HOME\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"100%", "100%%"},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(gtk::quote_exec_argument(c.argument), c.quoted) << c.argument;
    // In the file, the string escapes come on top: a quoted backslash is written four times.
    const auto text = gtk::desktop_entry_text({"Lumenfold", {"--autostart"}}, "/opt/a\\b/lumenfold");
    // Worked through: the path a\b is quoted for Exec as "a\\b", and writing it into the key file
    // doubles each of those backslashes again, so four appear in the text.
    EXPECT_NE(text.find("Exec=\"/opt/a\\\\\\\\b/lumenfold\" --autostart\n"), std::string::npos) << text;
}

} // namespace
} // namespace lumenfold::gtk_test
