// device.json as it lies on disk after a save: the file's mode, owner and symlink stay what the
// user made them, a read-only file or a folder in its place stays untouched, a full disk leaves
// the old file whole, and no temporary file is left behind.

#include "src/device/control.hpp"
#include "src/device/device_store.hpp"
#include "tests/unit/device/device_app.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace lumenfold::device {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Two distinct contents, so a check can tell whether the save replaced the file or left it alone.
const Saved OLD{"old-id", "Old name", false};
const Saved NEW{"new-id", "New name", true};

// The mode is set after writing, so the process umask does not decide it.
void write_text(const fs::path& path, std::string_view text, fs::perms mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// Every entry under `root`, relative to it, sorted; symlinks are listed, not followed.
std::vector<std::string> entries(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).string());
    std::ranges::sort(names);
    return names;
}

unsigned mode_of(const fs::path& path) {
    struct stat status {};
    // lstat makes a symlink report its own mode and not its target's. The mask keeps the
    // permission, setuid, setgid and sticky bits, so a regular file at 0100600 gives 0600.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A fresh folder holding the data folder ("data") and a dotfiles folder beside it ("dotfiles").
class DiskFolder {
public:
    DiskFolder() {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder. On failure the
        // root stays empty, and each test asserts on that before using it.
        fs::path base = fs::temp_directory_path() / "lumenfold-disk-XXXXXX";
        std::string name = base.string();
        if (::mkdtemp(name.data()) != nullptr) m_root = name;
    }
    ~DiskFolder() {
        std::error_code ignored;
        if (!m_root.empty()) {
            // A read-only file goes with its folder; only the folder's own mode matters.
            fs::remove_all(m_root, ignored);
        }
    }
    const fs::path& root() const { return m_root; }
    fs::path data() const { return m_root / "data"; }
    fs::path file() const { return data() / "device.json"; }
    fs::path dotfiles() const { return m_root / "dotfiles"; }

private:
    fs::path m_root;
};

struct DiskCase {
    const char* name;
    std::function<void(const DiskFolder&)> arrange;
    std::function<void(const DiskFolder&)> check;
};

// gtest uses this to print each parameter by its case name.
void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

class SaveOnDisk : public ::testing::TestWithParam<DiskCase> {};

// Each case arranges the folder, saves NEW through a Device that belongs to no application, then
// checks what lies on disk.
TEST_P(SaveOnDisk, LeavesTheFileAsAnInPlaceWriteWould) {
    DiskFolder folder;
    ASSERT_FALSE(folder.root().empty());
    GetParam().arrange(folder);
    Device device;
    device.path = folder.file();
    device.saved = NEW;
    save_device(device);
    GetParam().check(folder);
}

// The data folder and the file itself, and nothing else, in particular no temporary file.
const std::vector<std::string> JUST_THE_FILE = {"data", "data/device.json"};

INSTANTIATE_TEST_SUITE_P(
    Files, SaveOnDisk,
    ::testing::Values(
        DiskCase{"NoFileYet", [](const DiskFolder&) {},
                 [](const DiskFolder& f) {
                     EXPECT_EQ(read_text(f.file()), saved_text(NEW));
                     EXPECT_EQ(entries(f.root()), JUST_THE_FILE);
                 }},
        DiskCase{"Mode0600KeepsModeAndOwner",
                 [](const DiskFolder& f) {
                     write_text(f.file(), saved_text(OLD), fs::perms::owner_read | fs::perms::owner_write);
                     // Only a privileged process can give the file to someone else, and keep it theirs.
                     if (::geteuid() == 0) {
                         ASSERT_EQ(::chown(f.file().c_str(), 4321, 4322), 0);
                     }
                 },
                 [](const DiskFolder& f) {
                     EXPECT_EQ(read_text(f.file()), saved_text(NEW));
                     // The mode is still 0600 after the save.
                     EXPECT_EQ(mode_of(f.file()), 0600u);
                     // Still a regular file, not a link put in its place.
                     EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.file())));
                     if (::geteuid() == 0) {
                         struct stat status {};
                         ASSERT_EQ(::stat(f.file().c_str(), &status), 0);
                         EXPECT_EQ(status.st_uid, 4321u);
                         EXPECT_EQ(status.st_gid, 4322u);
                     }
                     EXPECT_EQ(entries(f.root()), JUST_THE_FILE);
                 }},
        DiskCase{"ReadOnly0444StaysUnwritten",
                 [](const DiskFolder& f) {
                     write_text(f.file(), saved_text(OLD),
                                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                 },
                 [](const DiskFolder& f) {
                     // A read-only file is neither written nor given a different mode: the old
                     // text and 0444 both stay.
                     EXPECT_EQ(read_text(f.file()), saved_text(OLD));
                     EXPECT_EQ(mode_of(f.file()), 0444u);
                     EXPECT_EQ(entries(f.root()), JUST_THE_FILE);
                 }},
        DiskCase{"SymlinkWritesItsTarget",
                 [](const DiskFolder& f) {
                     write_text(f.dotfiles() / "device.json", saved_text(OLD),
                                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
                     fs::create_directories(f.data());
                     fs::create_symlink("../dotfiles/device.json", f.file());
                 },
                 [](const DiskFolder& f) {
                     // The link survives unchanged, and the new text lands in its target, whose
                     // 0640 mode stays.
                     ASSERT_TRUE(fs::is_symlink(fs::symlink_status(f.file())));
                     EXPECT_EQ(fs::read_symlink(f.file()), "../dotfiles/device.json");
                     EXPECT_EQ(read_text(f.dotfiles() / "device.json"), saved_text(NEW));
                     EXPECT_EQ(mode_of(f.dotfiles() / "device.json"), 0640u);
                     EXPECT_EQ(entries(f.root()), (std::vector<std::string>{"data", "data/device.json", "dotfiles",
                                                                            "dotfiles/device.json"}));
                 }},
        DiskCase{"SymlinkToASymlinkWritesTheLastTarget",
                 [](const DiskFolder& f) {
                     write_text(f.dotfiles() / "real.json", saved_text(OLD),
                                fs::perms::owner_read | fs::perms::owner_write);
                     fs::create_symlink("real.json", f.dotfiles() / "device.json");
                     fs::create_directories(f.data());
                     fs::create_symlink(f.dotfiles() / "device.json", f.file());
                 },
                 [](const DiskFolder& f) {
                     EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.file())));
                     EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.dotfiles() / "device.json")));
                     EXPECT_EQ(read_text(f.dotfiles() / "real.json"), saved_text(NEW));
                     // Only the final target is written, and no extra file appears beside it.
                     EXPECT_EQ(entries(f.dotfiles()), (std::vector<std::string>{"device.json", "real.json"}));
                 }},
        // A dangling link names where the file belongs; as a write in place would, the save
        // creates the target and keeps the link.
        DiskCase{"DanglingSymlinkCreatesItsTarget",
                 [](const DiskFolder& f) {
                     fs::create_directories(f.dotfiles());
                     fs::create_directories(f.data());
                     fs::create_symlink("../dotfiles/device.json", f.file());
                 },
                 [](const DiskFolder& f) {
                     ASSERT_TRUE(fs::is_symlink(fs::symlink_status(f.file())));
                     EXPECT_EQ(fs::read_symlink(f.file()), "../dotfiles/device.json");
                     EXPECT_EQ(read_text(f.dotfiles() / "device.json"), saved_text(NEW));
                     EXPECT_EQ(entries(f.root()), (std::vector<std::string>{"data", "data/device.json", "dotfiles",
                                                                            "dotfiles/device.json"}));
                 }},
        // ... but makes no folders where the link points: a write in place would not either.
        DiskCase{"DanglingSymlinkIntoAMissingFolderStaysDangling",
                 [](const DiskFolder& f) {
                     fs::create_directories(f.data());
                     fs::create_symlink("../dotfiles/device.json", f.file());
                 },
                 [](const DiskFolder& f) {
                     // The save fails quietly: no dotfiles folder is created and the link still
                     // points nowhere.
                     EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.file())));
                     EXPECT_EQ(entries(f.root()), JUST_THE_FILE);
                 }},
        DiskCase{"SymlinkLoopIsLeftAlone",
                 [](const DiskFolder& f) {
                     fs::create_directories(f.data());
                     // A link that names itself cannot resolve, so the save leaves it in place and
                     // creates nothing.
                     fs::create_symlink("device.json", f.file());
                 },
                 [](const DiskFolder& f) {
                     EXPECT_EQ(fs::read_symlink(f.file()), "device.json");
                     EXPECT_EQ(entries(f.root()), JUST_THE_FILE);
                 }},
        DiskCase{"FolderInTheFilesPlaceIsLeftAlone",
                 [](const DiskFolder& f) { write_text(f.file() / "keep", "mine", fs::perms::owner_all); },
                 [](const DiskFolder& f) {
                     // A folder at the file's path is neither removed nor written into, and its
                     // contents stay.
                     EXPECT_TRUE(fs::is_directory(fs::symlink_status(f.file())));
                     EXPECT_EQ(read_text(f.file() / "keep"), "mine");
                     EXPECT_EQ(entries(f.root()),
                               (std::vector<std::string>{"data", "data/device.json", "data/device.json/keep"}));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk: the old file stays whole and no temporary file is left. The disk is a small tmpfs
// mounted in a mount namespace of a child process of its own.
TEST(SaveOnAFullDisk, KeepsTheOldFileWhole) {
    DiskFolder folder;
    ASSERT_FALSE(folder.root().empty());
    fs::create_directories(folder.data());
    // The child reports its failure text through this pipe, because its own assertions would not
    // reach the parent's results.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // All mounting happens in the child, so the parent's mounts never change. The exit code 77
    // means the environment cannot provide the disk, 1 a failed check and 0 success.
    if (child == 0) {
        ::close(report[0]);
        // Writes the message and ends the child with _exit, so atexit handlers do not run in the
        // forked copy.
        auto say = [&](const std::string& text, int status) {
            (void)!::write(report[1], text.data(), text.size());
            ::_exit(status);
        };
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // Without root a user namespace is needed as well, and it gives the rights to create the
        // mount namespace.
        const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        if (::unshare(flags) != 0) say(std::string("no mount namespace: ") + std::strerror(errno), 77);
        if (uid != 0) {
            // In the new user namespace setgroups must be denied before an unprivileged gid_map
            // can be written. Each map makes the caller root inside it, for one id.
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        // Making / recursively private keeps the tmpfs mount inside this namespace, and 64k keeps
        // the filling short.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.data().c_str(), "tmpfs", 0, "size=64k") != 0)
            say(std::string("cannot mount a tmpfs: ") + std::strerror(errno), 77);

        const fs::path file = folder.file();
        { std::ofstream(file, std::ios::binary) << saved_text(OLD); }
        // Fill every remaining block.
        const int filler = ::open((folder.data() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        // Whole blocks are written first, then single bytes, until a write fails. The last errno
        // must be ENOSPC, or the disk never filled and the check would prove nothing.
        while (::write(filler, block.data(), block.size()) > 0) {}
        const std::string byte(1, 'x');
        while (::write(filler, byte.data(), 1) > 0) {}
        const int full_errno = errno;
        ::close(filler);
        if (full_errno != ENOSPC) say(std::string("the disk did not fill: ") + std::strerror(full_errno), 1);

        Device device;
        device.path = file;
        device.saved = NEW;
        save_device(device);

        // The old content is intact, and the only files are device.json and filler, so no
        // half-written file or temporary is left.
        if (read_text(file) != saved_text(OLD)) say("device.json changed: " + read_text(file), 1);
        if (entries(folder.data()) != std::vector<std::string>{"device.json", "filler"}) {
            std::string names;
            for (const auto& name : entries(folder.data())) names += name + " ";
            say("left in the folder: " + names, 1);
        }
        ::umount2(folder.data().c_str(), MNT_DETACH);
        say("", 0);
    }
    ::close(report[1]);
    std::string message;
    char buffer[512];
    // EOF arrives only because the parent has closed its own write end; the child's end closes
    // when it exits.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << message;
    // An exit of 77 means no namespace or tmpfs is available here, so the test is skipped instead
    // of failed.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a full disk needs a mount namespace (unshare): " << message;
    EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}

// Two switches of control in quick succession, from two threads, 500 times: whatever order their
// saves overlap in, once both have ended the file holds the state that was set last.
class OverlappingSaves : public testing::DeviceApp {};

TEST_F(OverlappingSaves, TheFileHoldsTheStateSetLast) {
    build_app_with_device({"abc", "PC", false});
    // 1000 switches make 500 pairs, one switch from each thread per pair.
    constexpr int SWITCHES = 1000;
    std::barrier together(2);
    std::vector<std::string> mismatches;
    auto switcher = [&](bool first) {
        for (int i = 0; i < SWITCHES / 2; ++i) {
            // The first barrier starts both switches together so that their saves can overlap.
            together.arrive_and_wait(); // both switch at once
            // The two threads always set opposite states: in pair 0 thread one sets true and
            // thread two false, and in pair 1 the reverse.
            set_control(*device, *app, (i % 2 == 0) == first);
            // After the second barrier both set_control calls have returned, so the in-memory
            // state is final for this pair.
            together.arrive_and_wait(); // both switches have ended
            // Only the first thread checks, between the barriers, while the other waits at the
            // next one.
            if (!first) continue;
            const Saved now = [&] {
                std::lock_guard lock(device->saved_mutex);
                return device->saved;
            }();
            // The file must match memory, whichever thread's set_control ended up last.
            if (read_text(device->path.value()) != saved_text(now))
                mismatches.push_back("switch pair " + std::to_string(i) + ": memory " + (now.enabled ? "on" : "off"));
        }
    };
    std::thread one(switcher, true);
    std::thread two(switcher, false);
    one.join();
    two.join();
    EXPECT_EQ(mismatches, std::vector<std::string>{});
    // No leftover temporary may remain, which is checked as ".tmp" anywhere in a name.
    for (const auto& name : entries(data_dir())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

} // namespace
} // namespace lumenfold::device
