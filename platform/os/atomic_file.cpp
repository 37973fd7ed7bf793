#include "platform/os/atomic_file.hpp"

// The replacement needs descriptors (fsync, fchmod, fchown) that the standard library does not
// offer; this is the POSIX form of the facility.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace lumenfold::os {
namespace {

// As many links as the kernel follows before it gives ELOOP.
constexpr int MAX_SYMLINK_HOPS = 40;

std::string errno_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::unexpected<std::string> errno_failure(int code) { return fail(errno_text(code)); }

// The file that writing `path` in place would write: `path` itself, or where its chain of
// symlinks ends, existing or not.
Result<std::filesystem::path> write_target(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hop = 0; hop <= MAX_SYMLINK_HOPS; ++hop) {
        struct stat link {};
        if (::lstat(target.c_str(), &link) != 0) {
            if (errno == ENOENT) return target;
            return errno_failure(errno);
        }
        if (!S_ISLNK(link.st_mode)) return target;
        std::error_code ec;
        const auto next = std::filesystem::read_symlink(target, ec);
        if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return errno_failure(ELOOP);
}

// Whether a write in place would be refused: no permission for this process, or no write bit at
// all, which marks the file read-only even for a process whose rights would override its mode.
bool read_only(const std::filesystem::path& file, const struct stat& status) {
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

// A new file beside `target`, created for writing with the mode that new files get (0666 less the
// umask); its name is unique within this process and taken over from no other.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temp) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        temp = target;
        temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

Status sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_failure(errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    // A file system that cannot sync a folder (EINVAL) has nothing more to flush.
    if (!synced && error != EINVAL) return errno_failure(error);
    return {};
}

} // namespace

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path target = LF_TRY(write_target(path));
    if (target == path) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored); // a failure shows below
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return errno_failure(errno);
    if (exists) {
        if (S_ISDIR(old.st_mode)) return errno_failure(EISDIR);
        if (!S_ISREG(old.st_mode)) return fail("not a regular file");
        if (read_only(target, old)) return errno_failure(EACCES);
    }

    std::filesystem::path temp;
    const int fd = create_temporary(target, temp);
    if (fd < 0) return errno_failure(errno);
    Status done = {};
    if (exists) {
        // The owner first: a change of owner may clear mode bits that fchmod then sets again.
        // Only a privileged process may give a file away; otherwise it stays ours.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) done = errno_failure(errno);
    }
    if (done) done = write_all(fd, bytes);
    if (done && ::fsync(fd) != 0) done = errno_failure(errno);
    if (::close(fd) != 0 && done) done = errno_failure(errno);
    if (done && ::rename(temp.c_str(), target.c_str()) != 0) done = errno_failure(errno);
    if (!done) {
        ::unlink(temp.c_str());
        return done;
    }
    return sync_folder(target.parent_path());
}

Status append_file(const std::filesystem::path& path, std::string_view bytes) {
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
