#pragma once

// The special schemes of the URL Standard and their default ports.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumenfold::text::url_detail {

// ftp, file, http, https, ws, wss: the schemes with hosts that are domains and paths that are
// never opaque.
inline bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp";
}

// The port a scheme uses when none is written: none for file and the non-special schemes.
inline std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

} // namespace lumenfold::text::url_detail
