#include "platform/text/utf8_lossy.hpp"

namespace lumenfold::text {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct Lead {
    std::size_t length = 0;          // bytes of the whole sequence; 0 for a byte that leads none
    unsigned char second_low = 0x80; // the range the second byte must lie in
    unsigned char second_high = 0xBF;
};

// Which sequences a byte can start (the table of well-formed UTF-8 byte sequences): the narrower
// second-byte ranges exclude overlong forms, surrogates and values beyond U+10FFFF.
Lead lead_of(unsigned char b) {
    if (b < 0x80) return {1};
    if (b >= 0xC2 && b <= 0xDF) return {2};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Lead lead = lead_of(static_cast<unsigned char>(bytes[i]));
        if (lead.length == 0) {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        // Take bytes while they continue the sequence; stop at the first that cannot.
        std::size_t taken = 1;
        while (taken < lead.length && i + taken < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i + taken]);
            const bool fits = taken == 1 ? (b >= lead.second_low && b <= lead.second_high) : (b >= 0x80 && b <= 0xBF);
            if (!fits) break;
            ++taken;
        }
        if (taken == lead.length) out.append(bytes.substr(i, taken));
        else out += REPLACEMENT;
        i += taken;
    }
    return out;
}

} // namespace lumenfold::text
