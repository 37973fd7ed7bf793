#include "platform/text/base64.hpp"

#include <array>
#include <cstring>

namespace lumenfold::text {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value mapped to its two symbols: one lookup per half of a 3-byte group, so the
// inner loop does two table reads and two 2-byte stores per group.
constexpr std::array<char, 4096 * 2> make_pair_table() {
    std::array<char, 4096 * 2> table{};
    for (std::size_t v = 0; v < 4096; ++v) {
        table[v * 2] = alphabet[v >> 6];
        table[v * 2 + 1] = alphabet[v & 63];
    }
    return table;
}

constexpr auto pair_table = make_pair_table();

constexpr std::int8_t not_a_symbol = -1;
constexpr std::int8_t pad_symbol = -2;

constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(not_a_symbol);
    for (std::int8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    table['='] = pad_symbol;
    return table;
}

constexpr auto decode_table = make_decode_table();

// "0x" and two lower-case digits.
std::string hex_byte(unsigned value) {
    constexpr char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

// "0b" and eight digits.
std::string binary_of_six_bits(unsigned value) {
    std::string text = "0b";
    for (int bit = 7; bit >= 0; --bit) text += ((value >> bit) & 1) ? '1' : '0';
    return text;
}

} // namespace

void base64_encode_into(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t groups = bytes.size() / 3;
    const std::size_t rest = bytes.size() % 3;
    // resize_and_overwrite would spare the zero fill, but g++ 12's library lacks it; the fill of
    // a reused string is cheap next to the encoding itself.
    out.resize((groups + (rest ? 1 : 0)) * 4);
    char* dst = out.data();
    const std::uint8_t* src = bytes.data();
    for (std::size_t g = 0; g < groups; ++g, src += 3, dst += 4) {
        const std::uint32_t v = (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
        std::memcpy(dst, &pair_table[(v >> 12) * 2], 2);
        std::memcpy(dst + 2, &pair_table[(v & 0xFFF) * 2], 2);
    }
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t(src[0]) << 4;
        std::memcpy(dst, &pair_table[v * 2], 2);
        dst[2] = '=';
        dst[3] = '=';
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(src[0]) << 10) | (std::uint32_t(src[1]) << 2);
        std::memcpy(dst, &pair_table[(v >> 6) * 2], 2);
        dst[2] = alphabet[v & 63];
        dst[3] = '=';
    }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    base64_encode_into(bytes, out);
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Check the whole text before decoding any of it: a bad character is reported at its own
    // offset, wherever it is, ahead of any complaint about length or padding.
    std::size_t first_pad = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::int8_t v = decode_table[c];
        if (v == not_a_symbol)
            return fail("Invalid symbol " + std::to_string(unsigned(c)) + ", offset " + std::to_string(i) + ".");
        if (v == pad_symbol) {
            if (first_pad == text.size()) first_pad = i;
        }
    }
    // A "=" followed by a symbol is padding in the wrong place.
    for (std::size_t i = first_pad; i < text.size(); ++i) {
        if (text[i] != '=') return fail("Invalid padding");
    }
    const std::size_t symbols = first_pad;
    const std::size_t padding = text.size() - first_pad;
    if (symbols % 4 == 1) return fail("Invalid input length: " + std::to_string(symbols));
    if (padding != (4 - symbols % 4) % 4) return fail("Invalid padding");

    if (symbols % 4 != 0) {
        const std::size_t last = symbols - 1;
        const auto c = static_cast<unsigned char>(text[last]);
        const unsigned v = unsigned(decode_table[c]);
        const unsigned spare_mask = symbols % 4 == 2 ? 0x0F : 0x03;
        if (v & spare_mask) {
            return fail("Invalid last symbol " + hex_byte(c) + " ('" + char(c) + "') at offset " +
                        std::to_string(last) + ", decoded as " + binary_of_six_bits(v) + ".");
        }
    }

    // The text was checked above: every symbol decodes, so the loop neither branches nor grows
    // the vector; it writes into room sized once.
    std::vector<std::uint8_t> out(symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1));
    std::uint8_t* dst = out.data();
    const auto sym = [&](std::size_t i) { return std::uint32_t(decode_table[static_cast<unsigned char>(text[i])]); };
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4, dst += 3) {
        const std::uint32_t v = (sym(i) << 18) | (sym(i + 1) << 12) | (sym(i + 2) << 6) | sym(i + 3);
        dst[0] = std::uint8_t(v >> 16);
        dst[1] = std::uint8_t(v >> 8);
        dst[2] = std::uint8_t(v);
    }
    if (symbols - i == 2) {
        dst[0] = std::uint8_t((sym(i) << 2) | (sym(i + 1) >> 4));
    } else if (symbols - i == 3) {
        const std::uint32_t v = (sym(i) << 12) | (sym(i + 1) << 6) | sym(i + 2);
        dst[0] = std::uint8_t(v >> 10);
        dst[1] = std::uint8_t(v >> 2);
    }
    return out;
}

} // namespace lumenfold::text
