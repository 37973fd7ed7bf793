#include "platform/os/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace lumenfold::os {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

// Writes everything and closes the file; a failed close (a full disk seen only then) fails too.
Status write_and_close(File file, std::span<const std::uint8_t> bytes) {
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return fail(errno_text(errno != 0 ? errno : EIO));
    errno = 0;
    if (std::fclose(file.release()) != 0) return fail(errno_text(errno != 0 ? errno : EIO));
    return {};
}

} // namespace

std::string os_error_text(const std::error_code& code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, std::size_t size_hint) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(errno_text(errno));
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
        if (std::ferror(file.get())) return fail(errno_text(errno != 0 ? errno : EIO));
        break;
    }
    bytes.resize(filled);
    return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return fail(errno_text(errno));
    return write_and_close(std::move(file), bytes);
}

} // namespace lumenfold::os
