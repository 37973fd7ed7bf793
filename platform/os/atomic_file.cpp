#include "platform/os/atomic_file.hpp"

#include "platform/os/file_io.hpp"

// The replacement needs descriptors (fsync, fchmod, fchown) and renames (renameat2) that the
// standard library does not offer; this is the POSIX form of the facility.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace lumenfold::os {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows before it gives ELOOP.
constexpr int MAX_SYMLINK_HOPS = 40;

constexpr std::string_view TEMP_MARK = ".tmp-";

// How many temporary files this process has made; also their numbers.
std::atomic<unsigned> g_temporaries{0};

std::unexpected<std::string> errno_failure(int code) { return fail(os_error_text(code)); }

// The file that writing `path` in place would write: `path` itself, or where its chain of
// symlinks ends, existing or not.
Result<fs::path> write_target(const fs::path& path) {
    fs::path target = path;
    for (int hop = 0; hop <= MAX_SYMLINK_HOPS; ++hop) {
        struct stat link {};
        if (::lstat(target.c_str(), &link) != 0) {
            if (errno == ENOENT) return target;
            return errno_failure(errno);
        }
        if (!S_ISLNK(link.st_mode)) return target;
        std::error_code ec;
        const auto next = fs::read_symlink(target, ec);
        if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return errno_failure(ELOOP);
}

// Whether a write in place would be refused: no permission for this process, or no write bit at
// all, which marks the file read-only even for a process whose rights would override its mode.
bool read_only(const fs::path& file, const struct stat& status) {
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno_failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_failure(errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    // A file system that cannot sync a folder (EINVAL) has nothing more to flush.
    if (!synced && error != EINVAL) return errno_failure(error);
    return {};
}

// The process id in a temporary file's name "NAME.tmp-PID-N" whose NAME is `name` (any NAME when
// `name` is empty); none for any other name.
std::optional<pid_t> temporary_of(std::string_view entry, std::string_view name) {
    const auto mark = entry.rfind(TEMP_MARK);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    if (!name.empty() && entry.substr(0, mark) != name) return std::nullopt;
    const std::string_view rest = entry.substr(mark + TEMP_MARK.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
    const auto digits = [](std::string_view text) {
        return text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (error != std::errc() || pid <= 0) return std::nullopt;
    return pid;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes this user's temporary files of `name` (of any name when empty) in `folder` whose
// process is gone; this process's own count as gone when `own_gone`.
void remove_temporaries(const fs::path& folder, std::string_view name, bool own_gone) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = temporary_of(entry->d_name, name);
        if (!pid) continue;
        if (*pid == self ? !own_gone : !process_gone(*pid)) continue;
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// A file's new content under a temporary name beside the file it is meant for, written and
// flushed to disk; removed again unless it was given its name.
class StagedFile {
public:
    // Writes `bytes` beside `target`, with the mode and owner of `keep` when given (else the mode
    // that new files get: 0666 less the umask). Temporary files of `target` left by killed
    // processes go first, so retries never pile them up.
    static Result<StagedFile> write(const fs::path& target, std::string_view bytes, const struct stat* keep) {
        remove_temporaries(target.parent_path(), target.filename().native(), false);
        StagedFile staged;
        int fd = -1;
        do {
            staged.m_path = target;
            staged.m_path +=
                std::string(TEMP_MARK) + std::to_string(::getpid()) + "-" + std::to_string(g_temporaries.fetch_add(1));
            fd = ::open(staged.m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EEXIST);
        if (fd < 0) {
            const int error = errno;
            staged.m_path.clear();
            return errno_failure(error);
        }
        Status done = {};
        if (keep != nullptr) {
            // The owner first: a change of owner may clear mode bits that fchmod then sets again.
            // Only a privileged process may give a file away; otherwise it stays ours.
            if (keep->st_uid != ::geteuid() || keep->st_gid != ::getegid())
                (void)::fchown(fd, keep->st_uid, keep->st_gid);
            if (::fchmod(fd, keep->st_mode & 07777) != 0) done = errno_failure(errno);
        }
        if (done) done = write_all(fd, bytes);
        if (done && ::fsync(fd) != 0) done = errno_failure(errno);
        if (::close(fd) != 0 && done) done = errno_failure(errno);
        if (!done) return fail(done.error()); // the destructor removes the file
        return staged;
    }

    StagedFile(StagedFile&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    // Gives the file the name `target`, replacing what lies there.
    Status rename_over(const fs::path& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0) return errno_failure(errno);
        m_path.clear();
        return sync_folder(target.parent_path());
    }

    // Gives the file the name `target` unless something lies there: answers false then. Answers
    // none when the file system can do neither a rename that refuses to replace nor a hard link.
    Result<std::optional<bool>> rename_new(const fs::path& target) {
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            m_path.clear();
        } else if (errno == EEXIST) {
            return false;
        } else if (errno != EINVAL && errno != ENOSYS) {
            return errno_failure(errno);
        } else if (::link(m_path.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST) return false;
            if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) return std::optional<bool>();
            return errno_failure(errno);
        }
        // Linked: the temporary name goes with the destructor.
        LF_TRY(sync_folder(target.parent_path()));
        return true;
    }

private:
    StagedFile() = default;
    fs::path m_path;
};

// The write of a new file on a file system without either way to name a file only if the name is
// free (FAT): created exclusively and written in place, and removed again when the write fails.
Result<bool> write_new_in_place(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        return errno_failure(errno);
    }
    Status done = write_all(fd, bytes);
    if (done && ::fsync(fd) != 0) done = errno_failure(errno);
    if (::close(fd) != 0 && done) done = errno_failure(errno);
    if (!done) {
        ::unlink(path.c_str());
        return fail(done.error());
    }
    return true;
}

} // namespace

Status replace_file(const fs::path& path, std::string_view bytes) {
    const fs::path target = LF_TRY(write_target(path));
    if (target == path) {
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored); // a failure shows below
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return errno_failure(errno);
    if (exists) {
        if (S_ISDIR(old.st_mode)) return errno_failure(EISDIR);
        if (!S_ISREG(old.st_mode)) return fail("not a regular file");
        if (read_only(target, old)) return errno_failure(EACCES);
    }

    auto staged = LF_TRY(StagedFile::write(target, bytes, exists ? &old : nullptr));
    return staged.rename_over(target);
}

Result<bool> write_new_file(const fs::path& path, std::string_view bytes) {
    auto staged = LF_TRY(StagedFile::write(path, bytes, nullptr));
    const auto placed = LF_TRY(staged.rename_new(path));
    if (placed) return *placed;
    return write_new_in_place(path, bytes);
}

void remove_stale_temporaries(const fs::path& folder) { remove_temporaries(folder, {}, g_temporaries.load() == 0); }

Status append_file(const fs::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return errno_failure(errno);
    // One buffered write of the whole line, flushed as one write(2) on an O_APPEND descriptor.
    std::setvbuf(file, nullptr, _IOFBF, bytes.size() + 1);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return errno_failure(error);
    return {};
}

} // namespace lumenfold::os
