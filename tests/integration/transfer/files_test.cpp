// file_read and file_write on the real file system, with the Downloads folder found the way the
// program finds it: through the XDG user dirs of a temporary home. Files are checked as they lie
// on disk afterwards: content, mode and symlinks.

#include "platform/linux/os/linux_system.hpp"
#include "platform/os/atomic_file.hpp"
#include "src/device/actions/files.hpp"
#include "tests/fixtures/read_text.hpp"

#include <gtest/gtest.h>

#include "platform/text/base64.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

using lumenfold::testing::read_text;

void put(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::string base64_of(std::string_view bytes) {
    return text::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

using Names = std::set<std::string>;

Names names_in(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The id of a process that has ended (and been reaped), as a killed writer's would be.
pid_t ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Runs `body` in a child process in a mount namespace of its own, where each of `folders` is a
// small tmpfs whose every block is taken by a file "filler" once `prepare` has run; `body` answers
// what went wrong ("" when nothing did). Skips the test where no mount namespace can be made.
void on_full_disks(const std::vector<fs::path>& folders, const std::function<void()>& prepare,
                   const std::function<std::string()>& body) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        auto say = [&](const std::string& text, int status) {
            (void)!::write(report[1], text.data(), text.size());
            _exit(status);
        };
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
            say(std::string("no mount namespace: ") + std::strerror(errno), 77);
        if (uid != 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            say(std::string("cannot make the mounts private: ") + std::strerror(errno), 77);
        for (const auto& folder : folders) {
            fs::create_directories(folder);
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
                say(std::string("cannot mount a tmpfs: ") + std::strerror(errno), 77);
        }
        prepare();
        for (const auto& folder : folders) {
            const int filler = open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'x');
            while (::write(filler, block.data(), block.size()) > 0) {}
            while (::write(filler, "x", 1) > 0) {}
            const int full = errno;
            close(filler);
            if (full != ENOSPC) say(std::string("the disk did not fill: ") + std::strerror(full), 1);
        }
        const std::string wrong = body();
        say(wrong, wrong.empty() ? 0 : 1);
    }
    close(report[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, std::size_t(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << message;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a full disk needs a mount namespace (unshare): " << message;
    EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}

class FileActions : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumenfold-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "config");
        put(m_root / "config" / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Incoming files\"\n");
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        m_old_umask = umask(022);
    }
    void TearDown() override {
        umask(m_old_umask);
        std::error_code ignored;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_root, ignored);
    }

    fs::path downloads() const { return m_root / "Incoming files"; }
    ActionResult write(const Json& args) { return action_file_write(&m_folders, args); }

    fs::path m_root;
    linux_os::LinuxFolders m_folders;
    mode_t m_old_umask = 0;
};

TEST_F(FileActions, ReadsUpToTheLimitAndRefusesOneByteMore) {
    std::string bytes(FILE_READ_LIMIT, '\0');
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<char>(random());
    const fs::path at_limit = m_root / "at limit.bin";
    put(at_limit, bytes);
    const auto read = action_file_read(Json{{"path", at_limit.string()}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)["name"], "at limit.bin");
    const auto decoded = text::base64_decode((*read)["data"].get<std::string>());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(std::string(decoded->begin(), decoded->end()) == bytes);

    const fs::path over = m_root / "over.bin";
    put(over, bytes + "x");
    EXPECT_EQ(action_file_read(Json{{"path", over.string()}}).error(), over.string() + " is 20 MB; the limit is 20 MB");
}

TEST_F(FileActions, ReadFailuresAnswerTheirOwnTexts) {
    const fs::path folder = m_root / "folder";
    fs::create_directories(folder);
    const fs::path missing = m_root / "missing.txt";
    EXPECT_EQ(action_file_read(Json{{"path", folder.string()}}).error(), folder.string() + " is not a file");
    EXPECT_EQ(action_file_read(Json{{"path", missing.string()}}).error(),
              "Can't read " + missing.string() + ": No such file or directory (os error 2)");
    // A file that lists as one but whose reading fails: the error alone, with no prefix.
    EXPECT_EQ(action_file_read(Json{{"path", "/proc/self/mem"}}).error(), "Input/output error (os error 5)");
    // A link is followed: it reads its target under its own name.
    put(m_root / "target.txt", "through the link");
    fs::create_symlink(m_root / "target.txt", m_root / "link.txt");
    const auto linked = action_file_read(Json{{"path", (m_root / "link.txt").string()}});
    ASSERT_TRUE(linked) << linked.error();
    EXPECT_EQ(linked->dump(), (Json{{"data", base64_of("through the link")}, {"name", "link.txt"}}).dump());
}

TEST_F(FileActions, AnUnreadableFileAnswersTheSystemsText) {
    const fs::path secret = m_root / "secret.txt";
    put(secret, "private");
    fs::permissions(secret, fs::perms::none);
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // Root reads every file: the read then runs as an unprivileged user, in a child process.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_ends[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const auto read = action_file_read(Json{{"path", secret.string()}});
        const std::string answer = read ? std::string("read") : read.error();
        if (::write(pipe_ends[1], answer.data(), answer.size()) < 0) _exit(3);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer, "Permission denied (os error 13)");
}

TEST_F(FileActions, DownloadsGetsNumberedFilesWithTheirContentAndAnOrdinaryMode) {
    ASSERT_FALSE(fs::exists(downloads()));
    for (const char* expected : {"report.txt", "report (2).txt", "report (3).txt"}) {
        const std::string content = std::string("copy for ") + expected;
        const auto written = write(Json{{"data", base64_of(content)}, {"name", "report.txt"}});
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, (Json{{"device_path", (downloads() / expected).string()}}));
        EXPECT_EQ(read_text(downloads() / expected), content);
        EXPECT_EQ(mode_of(downloads() / expected), 0644u) << expected;
    }
    EXPECT_EQ(read_text(downloads() / "report.txt"), "copy for report.txt");
}

TEST_F(FileActions, AFileThatAppearsBetweenTheCheckAndTheWriteIsNeverReplaced) {
    fs::create_directories(downloads());
    put(downloads() / "photo.jpg", "the user's photo");
    // "photo (2).jpg" looks free to the check (a link to nothing), but something does lie there:
    // the exclusive creation finds it, and neither the link nor its target is written.
    const fs::path victim = m_root / "victim.txt";
    fs::create_symlink(victim, downloads() / "photo (2).jpg");
    const auto written = write(Json{{"data", base64_of("new")}, {"name", "photo.jpg"}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ((*written)["device_path"], (downloads() / "photo (3).jpg").string());
    EXPECT_EQ(read_text(downloads() / "photo (3).jpg"), "new");
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::is_symlink(downloads() / "photo (2).jpg"));
    EXPECT_EQ(read_text(downloads() / "photo.jpg"), "the user's photo");
}

TEST_F(FileActions, WritersRacingForOneNameEachGetAFileOfTheirOwn) {
    constexpr int writers = 8;
    std::vector<std::thread> threads;
    std::vector<ActionResult> answers(writers);
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            answers[i] = write(Json{{"data", base64_of("writer " + std::to_string(i))}, {"name", "same.txt"}});
        });
    for (auto& t : threads) t.join();
    std::set<std::string> paths;
    for (int i = 0; i < writers; ++i) {
        ASSERT_TRUE(answers[i]) << answers[i].error();
        const std::string path = (*answers[i])["device_path"];
        paths.insert(path);
        EXPECT_EQ(read_text(path), "writer " + std::to_string(i)) << path;
    }
    EXPECT_EQ(paths.size(), std::size_t(writers));
}

TEST_F(FileActions, DevicePathMakesItsFoldersAndReplacesInPlace) {
    const fs::path target = m_root / "deep" / "er" / "x.bin";
    const auto made = write(Json{{"data", base64_of("one")}, {"device_path", target.string()}});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, (Json{{"device_path", target.string()}}));
    EXPECT_EQ(read_text(target), "one");
    EXPECT_EQ(mode_of(m_root / "deep" / "er"), 0755u);

    // Replacing keeps what the file was: its mode, and a link stays a link to the file written.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, m_root / "alias.bin");
    ASSERT_TRUE(write(Json{{"data", base64_of("two, longer")}, {"device_path", (m_root / "alias.bin").string()}}));
    EXPECT_TRUE(fs::is_symlink(m_root / "alias.bin"));
    EXPECT_EQ(read_text(target), "two, longer");
    EXPECT_EQ(mode_of(target), 0600u);
}

TEST_F(FileActions, ADevicePathUnderAFileChangesNothing) {
    put(m_root / "plain.txt", "keep me");
    const fs::path under = m_root / "plain.txt" / "x.bin";
    EXPECT_EQ(write(Json{{"data", base64_of("x")}, {"device_path", under.string()}}).error(),
              "Not a directory (os error 20)");
    const fs::path deeper = m_root / "plain.txt" / "sub" / "x.bin";
    EXPECT_EQ(write(Json{{"data", base64_of("x")}, {"device_path", deeper.string()}}).error(),
              "Not a directory (os error 20)");
    EXPECT_EQ(read_text(m_root / "plain.txt"), "keep me");
    EXPECT_TRUE(fs::is_regular_file(m_root / "plain.txt"));
    // A folder where the file should go: the write fails with its target named.
    fs::create_directories(m_root / "a folder");
    EXPECT_EQ(write(Json{{"data", base64_of("x")}, {"device_path", (m_root / "a folder").string()}}).error(),
              "Can't write " + (m_root / "a folder").string() + ": Is a directory (os error 21)");
}

// A disk that fills during the write: the old file over which the host writes stays whole, the
// host hears why, and neither a temporary file nor an empty file under the chosen name is left,
// so the next try finds the name free.
TEST_F(FileActions, AFullDiskLeavesTheOldFileWholeAndNothingElse) {
    const fs::path disk = m_root / "disk";
    const fs::path target = disk / "old.bin";
    const std::string old(9000, 'o');
    const std::string data = base64_of(std::string(200 * 1024, 'n'));
    on_full_disks(
        {disk, downloads()},
        [&] {
            put(target, old);
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        },
        [&]() -> std::string {
            std::string wrong;
            const auto over = write(Json{{"data", data}, {"device_path", target.string()}});
            if (over || over.error() != "Can't write " + target.string() + ": No space left on device (os error 28)")
                wrong += "over the old file: " + (over ? over->dump() : over.error()) + "\n";
            if (read_text(target) != old) wrong += "the old file changed\n";
            if (mode_of(target) != 0600u) wrong += "the old file's mode changed\n";
            if (names_in(disk) != Names{"filler", "old.bin"}) wrong += "left beside it\n";

            const auto fresh = write(Json{{"data", data}, {"name", "new.bin"}});
            const fs::path chosen = downloads() / "new.bin";
            if (fresh || fresh.error() != "Can't write " + chosen.string() + ": No space left on device (os error 28)")
                wrong += "into Downloads: " + (fresh ? fresh->dump() : fresh.error()) + "\n";
            if (names_in(downloads()) != Names{"filler"}) wrong += "left in Downloads\n";
            return wrong;
        });
}

// A writer killed in the middle leaves its temporary file; the next write of that file, and the
// next start, remove those whose process is gone. Others' files and those of a running process stay.
TEST_F(FileActions, TemporaryFilesOfEndedWritersAreRemoved) {
    const fs::path folder = m_root / "work";
    fs::create_directories(folder);
    const std::string dead = std::to_string(ended_process());
    const std::string alive = std::to_string(getppid());
    for (const std::string& name :
         Names{"a.txt.tmp-" + dead + "-0", "a.txt.tmp-" + dead + "-17", "b.txt.tmp-" + dead + "-1",
               "a.txt.tmp-" + alive + "-2", "a.txt.tmp-" + dead, "a.txt.tmp-x-1", "a.txt"})
        put(folder / name, "partial");
    fs::create_directory(folder / ("c.txt.tmp-" + dead + "-3"));

    ASSERT_TRUE(write(Json{{"data", base64_of("whole")}, {"device_path", (folder / "a.txt").string()}}));
    EXPECT_EQ(read_text(folder / "a.txt"), "whole");
    EXPECT_EQ(names_in(folder), (Names{"a.txt", "a.txt.tmp-" + dead, "a.txt.tmp-" + alive + "-2", "a.txt.tmp-x-1",
                                       "b.txt.tmp-" + dead + "-1", "c.txt.tmp-" + dead + "-3"}));

    os::remove_stale_temporaries(folder);
    EXPECT_EQ(names_in(folder), (Names{"a.txt", "a.txt.tmp-" + dead, "a.txt.tmp-" + alive + "-2", "a.txt.tmp-x-1",
                                       "c.txt.tmp-" + dead + "-3"}));
}

// What cannot be replaced by a rename, a device, is still written in place.
TEST_F(FileActions, ADevicePathThatIsADeviceIsWrittenInPlace) {
    const auto written = write(Json{{"data", base64_of("gone")}, {"device_path", "/dev/null"}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

} // namespace
} // namespace lumenfold::device
