#include "platform/os/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace lumenfold::os {
namespace {

std::string errno_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

} // namespace

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored); // a failure shows in the write

    static std::atomic<unsigned> counter{0};
    auto temp = path;
    temp += ".tmp" + std::to_string(counter.fetch_add(1));
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return fail(errno_text(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_error = errno;
    const bool flushed = std::fflush(file) == 0;
    const int flush_error = errno;
    std::fclose(file);
    if (!written || !flushed) {
        std::filesystem::remove(temp, ignored);
        return fail(errno_text(!written ? write_error : flush_error));
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ignored);
        return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    }
    return {};
}

Status append_file(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return fail(errno_text(errno));
    // One buffered write of the whole line, flushed as one write(2) on an O_APPEND descriptor.
    std::setvbuf(file, nullptr, _IOFBF, bytes.size() + 1);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return fail(errno_text(error));
    return {};
}

} // namespace lumenfold::os
