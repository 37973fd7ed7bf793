#include "src/device/requester.hpp"

#include "src/device/keys_text.hpp"

namespace lumenfold::device {

std::string clean_requester(std::string_view requester) {
    std::string out;
    out.reserve(requester.size());
    std::size_t kept = 0;
    for (char32_t c : decode_utf8(requester)) {
        if (kept == REQUESTER_MAX_CHARS) break;
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
        append_utf8(out, c);
        ++kept;
    }
    return out;
}

} // namespace lumenfold::device
