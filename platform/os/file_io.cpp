#include "platform/os/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace lumenfold::os {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes everything and closes the file; a failed close (a full disk seen only then) fails too.
Status write_and_close(File file, std::span<const std::uint8_t> bytes) {
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return fail(os_error_text(errno != 0 ? errno : EIO));
    errno = 0;
    if (std::fclose(file.release()) != 0) return fail(os_error_text(errno != 0 ? errno : EIO));
    return {};
}

} // namespace

std::string os_error_text(const std::error_code& code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::string os_error_text(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

std::string os_error_text(const std::string& what, int code) { return what + ": " + os_error_text(code); }

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, std::size_t size_hint) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(os_error_text(errno));
    // Large reads go straight into the vector; a stream buffer would only copy them once more.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::vector<std::uint8_t> bytes(size_hint > 0 ? size_hint + 1 : 64 * 1024);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        errno = 0;
        const std::size_t got = std::fread(bytes.data() + filled, 1, bytes.size() - filled, file.get());
        filled += got;
        if (got > 0) continue;
        if (std::ferror(file.get())) return fail(os_error_text(errno != 0 ? errno : EIO));
        break;
    }
    bytes.resize(filled);
    return bytes;
}

Result<std::optional<std::string>> read_settings_file(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; a regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::optional<std::string>();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(status.st_mode)) return fail("not a regular file");
    const auto too_large = [&] { return fail("larger than " + std::to_string(limit) + " bytes"); };
    if (static_cast<std::uintmax_t>(status.st_size) > limit) return too_large();
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    // One byte past what fstat told, to see a file that has grown since.
    for (;;) {
        if (filled == text.size()) {
            if (filled > limit) return too_large();
            text.resize(std::min(limit + 1, filled * 2 + 1));
        }
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(os_error_text(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) return too_large();
    text.resize(filled);
    return std::optional<std::string>(std::move(text));
}

Status write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return fail(os_error_text(errno));
    return write_and_close(std::move(file), bytes);
}

} // namespace lumenfold::os
