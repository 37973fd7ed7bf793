#include "platform/linux/os/linux_system.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/utsname.h>

namespace lumenfold::linux_os {
namespace {

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0) {
            extra = 1;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            code = c & 0x07;
        } else return false;
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

LinuxEnvironment::LinuxEnvironment() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        m_args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
}

LinuxEnvironment::LinuxEnvironment(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) m_args.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

std::optional<std::string> LinuxEnvironment::var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> LinuxEnvironment::kernel_host_name() {
    utsname names{};
    if (uname(&names) != 0 || names.nodename[0] == '\0') return std::nullopt;
    std::string name(names.nodename);
    if (!valid_utf8(name)) return std::nullopt;
    return name;
}

std::span<const std::string> LinuxEnvironment::args() { return m_args; }

std::filesystem::path LinuxEnvironment::current_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : dir;
}

Result<std::filesystem::path> LinuxEnvironment::program_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(os_error_text(ec.value()));
    return exe.parent_path();
}

} // namespace lumenfold::linux_os
