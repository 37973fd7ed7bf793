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
    C0_CONTROL_SET = 1 << 0,
    FRAGMENT_SET = 1 << 1,
    QUERY_SET = 1 << 2,
    SPECIAL_QUERY_SET = 1 << 3,
    PATH_SET = 1 << 4,
    USERINFO_SET = 1 << 5,
};

namespace encode_table {
constexpr bool in_set(unsigned c, EncodeSet set) {
    const bool c0 = c < 0x20 || c > 0x7E;
    if (c0) return true;
    const bool fragment = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool special_query = query || c == '\'';
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    const bool userinfo =
        path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    switch (set) {
    case C0_CONTROL_SET: return false;
    case FRAGMENT_SET: return fragment;
    case QUERY_SET: return query;
    case SPECIAL_QUERY_SET: return special_query;
    case PATH_SET: return path;
    case USERINFO_SET: return userinfo;
    }
    return false;
}

constexpr std::array<uint8_t, 256> make() {
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        for (EncodeSet set : {C0_CONTROL_SET, FRAGMENT_SET, QUERY_SET, SPECIAL_QUERY_SET, PATH_SET, USERINFO_SET}) {
            if (in_set(c, set)) table[c] |= set;
        }
    }
    return table;
}
} // namespace encode_table

inline constexpr std::array<uint8_t, 256> ENCODE_TABLE = encode_table::make();

inline bool in_encode_set(unsigned char c, EncodeSet set) { return (ENCODE_TABLE[c] & set) != 0; }

// Appends one byte, percent-encoded when it is in the set.
inline void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    if (in_encode_set(c, set)) {
        const char escaped[3] = {'%', HEX[c >> 4], HEX[c & 0xF]};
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
