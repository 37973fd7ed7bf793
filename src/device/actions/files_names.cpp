#include "src/device/actions/files_names.hpp"

namespace lumenfold::device {

std::string safe_file_name(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // U+0080 to U+009F are the two bytes C2 80 to C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(name[i + 1]) >= 0x80) {
            safe += '_';
            ++i;
            continue;
        }
        const bool reserved = std::string_view("<>:\"/\\|?*").find(char(byte)) != std::string_view::npos;
        safe += (reserved || byte < 0x20 || byte == 0x7F) ? '_' : char(byte);
    }
    return safe;
}

std::string numbered_file_name(std::string_view safe_name, std::uint64_t n) {
    const std::string number = " (" + std::to_string(n) + ")";
    if (safe_name.empty() || safe_name == "." || safe_name == "..") return number;
    const auto dot = safe_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(safe_name) + number;
    return std::string(safe_name.substr(0, dot)) + number + std::string(safe_name.substr(dot));
}

} // namespace lumenfold::device
