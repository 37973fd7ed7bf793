#pragma once

// Percent-encode sets and percent-decoding of the URL parser.
//
// The parser works on UTF-8 bytes rather than code points: every byte of a non-ASCII code point
// is in every encode set, so encoding byte by byte gives the same text as encoding the code
// point's UTF-8 form.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumenfold::text::url_detail {

// One bit per encode set; each set contains the ones before it where the standard nests them.
enum EncodeSet : uint8_t {
    kC0ControlSet = 1 << 0,
    kFragmentSet = 1 << 1,
    kQuerySet = 1 << 2,
    kSpecialQuerySet = 1 << 3,
    kPathSet = 1 << 4,
    kUserinfoSet = 1 << 5,
};

namespace encode_table {
constexpr bool in_set(unsigned c, EncodeSet set) {
    const bool c0 = c < 0x20 || c > 0x7E;
    if (c0) return true;
    const bool fragment = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool special_query = query || c == '\'';
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                          (c >= '[' && c <= '^') || c == '|';
    switch (set) {
    case kC0ControlSet: return false;
    case kFragmentSet: return fragment;
    case kQuerySet: return query;
    case kSpecialQuerySet: return special_query;
    case kPathSet: return path;
    case kUserinfoSet: return userinfo;
    }
    return false;
}

constexpr std::array<uint8_t, 256> make() {
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        for (EncodeSet set : {kC0ControlSet, kFragmentSet, kQuerySet, kSpecialQuerySet, kPathSet,
                              kUserinfoSet}) {
            if (in_set(c, set)) table[c] |= set;
        }
    }
    return table;
}
} // namespace encode_table

inline constexpr std::array<uint8_t, 256> kEncodeTable = encode_table::make();

inline bool in_encode_set(unsigned char c, EncodeSet set) { return (kEncodeTable[c] & set) != 0; }

// Appends one byte, percent-encoded when it is in the set.
inline void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (in_encode_set(c, set)) {
        const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escaped, 3);
    } else {
        out.push_back(static_cast<char>(c));
    }
}

// Appends text, percent-encoding the bytes in the set; runs of bytes that need no encoding are
// copied in one piece.
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// Percent-decodes text into bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

} // namespace lumenfold::text::url_detail
