// The Linux OS facilities: environment, XDG folders, random source, clock.

#include "platform/linux/os/linux_system.hpp"
#include "tests/integration/gtk/support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace lumenfold::gtk_test {
namespace {

namespace fs = std::filesystem;
using namespace lumenfold::linux_os;

// download_dir_from_user_dirs works on the file's text and a given home, so these cases need
// neither a real home folder nor a file on disk.
TEST(LinuxFoldersTest, DownloadFolderIsReadFromUserDirs) {
    const fs::path home = "/home/ann";
    struct Case {
        const char* text;
        std::optional<fs::path> expected;
    };
    // Accepted: a quoted value under $HOME or an absolute one, found among comments and other
    // keys, with an escaped quote kept in the folder name. Answered with nullopt: $HOME alone, a
    // relative path, an unquoted value and empty text.
    const std::vector<Case> cases{
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Downloads"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         home / "Téléchargements"},
        {"XDG_DOWNLOAD_DIR=\"/data/dl\"", fs::path("/data/dl")},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My\\\"Files\"\n", home / "My\"Files"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(download_dir_from_user_dirs(c.text, home), c.expected) << c.text;
}

// HOME is unset first, so the first two answers can only come from the XDG variables.
TEST(LinuxFoldersTest, FoldersFollowTheXdgVariables) {
    LinuxFolders folders;
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", "/x/config");
    env.set("XDG_DATA_HOME", "/x/data");
    env.set("HOME", std::nullopt);
    EXPECT_EQ(folders.roaming_app_data().value(), fs::path("/x/config"));
    EXPECT_EQ(folders.local_app_data().value(), fs::path("/x/data"));
    // Relative values are ignored, as the XDG rules say.
    env.set("XDG_CONFIG_HOME", "relative");
    // With XDG_CONFIG_HOME relative, the answer falls back to HOME/.config. Once XDG_DATA_HOME is
    // unset, it falls back to HOME/.local/share.
    env.set("HOME", "/home/bob");
    EXPECT_EQ(folders.roaming_app_data().value(), fs::path("/home/bob/.config"));
    env.set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(folders.local_app_data().value(), fs::path("/home/bob/.local/share"));

    // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the real folder that
    // becomes HOME.
    char pattern[] = "/tmp/lumenfold-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", (home / "cfg").string());
    // No user-dirs.dirs exists yet under XDG_CONFIG_HOME, so downloads falls back to
    // HOME/Downloads. The file written next is read from that folder, and the answer becomes
    // HOME/Ablage.
    EXPECT_EQ(folders.downloads().value(), home / "Downloads");
    fs::create_directories(home / "cfg");
    std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Ablage\"\n";
    EXPECT_EQ(folders.downloads().value(), home / "Ablage");
    fs::remove_all(home);
}

TEST(LinuxEnvironmentTest, VariablesAreTextOnlyWhenValidUtf8) {
    LinuxEnvironment env;
    ScopedEnv scoped;
    scoped.set("LUMENFOLD_TEST_VAR", "Zoë");
    EXPECT_EQ(env.var("LUMENFOLD_TEST_VAR"), "Zoë");
    // None of these byte strings is valid UTF-8, so var answers nullopt rather than text. An unset
    // variable answers nullopt too.
    for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        setenv("LUMENFOLD_TEST_VAR", bad, 1);
        EXPECT_EQ(env.var("LUMENFOLD_TEST_VAR"), std::nullopt);
    }
    unsetenv("LUMENFOLD_TEST_VAR");
    EXPECT_EQ(env.var("LUMENFOLD_TEST_VAR"), std::nullopt);
    // The default environment carries the process's own arguments. Only file names are compared
    // with /proc/self/exe's target, so the check holds however the program was started.
    EXPECT_TRUE(env.kernel_host_name().has_value());
    ASSERT_FALSE(env.args().empty());
    EXPECT_EQ(fs::path(env.args()[0]).filename(), fs::read_symlink("/proc/self/exe").filename());
    EXPECT_EQ(env.program_dir().value(), fs::read_symlink("/proc/self/exe").parent_path());

    // The two-argument constructor takes the given argv instead of the process's own.
    const char* argv[] = {"/usr/bin/lumenfold", "--autostart"};
    LinuxEnvironment given(2, argv);
    EXPECT_EQ(given.args().size(), 2u);
    EXPECT_EQ(given.args()[1], "--autostart");
}

// Two 64-byte fills are expected to differ, and filling an empty span still succeeds.
// os_error_text gives the system's text for a code, followed by the code in parentheses.
TEST(LinuxRandomTest, FillsBuffersAndFailuresCarryTheOsCode) {
    LinuxRandom random;
    std::vector<std::byte> a(64), b(64);
    ASSERT_TRUE(random.fill(a));
    ASSERT_TRUE(random.fill(b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(random.fill({}));
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

// unix_seconds must be past 1,600,000,000, so a clock near zero fails. A 1 ms sleep must move the
// monotonic clock forward.
TEST(LinuxClockTest, ClocksAreSane) {
    LinuxClock clock;
    EXPECT_GT(clock.unix_seconds(), 1'600'000'000u);
    const auto before = clock.monotonic_now();
    clock.sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(clock.monotonic_now(), before);
}

} // namespace
} // namespace lumenfold::gtk_test
