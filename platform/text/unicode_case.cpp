#include "platform/text/unicode_case.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

namespace lumenfold::text {
namespace {

// Lower-cases UTF-16 text; the result may be longer than the input, so a second call with the
// size ICU asked for follows an overflow.
std::u16string lower_utf16(const std::u16string& in) {
    std::u16string out(in.size() + 8, u'\0');
    for (int round = 0; round < 2; ++round) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                 reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "", &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(err)) return in;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return in;
}

} // namespace

std::u32string lowercase_full(std::u32string_view text) {
    if (text.empty()) return {};
    std::u16string utf16(text.size() * 2, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF32WithSub(reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), &n,
                          reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD,
                          nullptr, &err);
    if (U_FAILURE(err)) return std::u32string(text);
    utf16.resize(static_cast<std::size_t>(n));
    std::u16string lower = lower_utf16(utf16);

    std::u32string out(lower.size(), U'\0');
    err = U_ZERO_ERROR;
    u_strToUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), &n,
                 reinterpret_cast<const UChar*>(lower.data()), static_cast<int32_t>(lower.size()), &err);
    if (U_FAILURE(err)) return std::u32string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string lowercase_full_utf8(std::string_view text) {
    if (text.empty()) return {};
    std::u16string utf16(text.size(), u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), &n, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return std::string(text);
    utf16.resize(static_cast<std::size_t>(n));
    std::u16string lower = lower_utf16(utf16);

    std::string out(lower.size() * 3, '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n, reinterpret_cast<const UChar*>(lower.data()),
                static_cast<int32_t>(lower.size()), &err);
    if (U_FAILURE(err)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace lumenfold::text
