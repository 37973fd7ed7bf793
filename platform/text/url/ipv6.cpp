#include "platform/text/url/ip_address.hpp"
#include "platform/text/url/url_errors.hpp"

#include <optional>

namespace lumenfold::text::url_detail {

namespace {

int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Result<Ipv6Address> parse_ipv6(std::string_view input) {
    const auto failure = [] { return fail(std::string(url_errors::INVALID_IPV6)); };
    Ipv6Address address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    const size_t n = input.size();
    const auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return failure();
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return failure();
        if (at(p) == ':') {
            if (compress) return failure();
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && hex_digit(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 tail fills the last two pieces.
            if (length == 0) return failure();
            p -= length;
            if (piece > 6) return failure();
            int numbers_seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return failure();
                    }
                }
                if (at(p) < '0' || at(p) > '9') return failure();
                while (at(p) >= '0' && at(p) <= '9') {
                    const auto number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return failure();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return failure();
                    ++p;
                }
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return failure();
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return failure();
        } else if (at(p) != -1) {
            return failure();
        }
        address[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress) {
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return failure();
    }
    return address;
}

void serialize_ipv6(std::string& out, const Ipv6Address& address) {
    // The first longest run of two or more zero pieces becomes "::".
    int compress = -1;
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && address[static_cast<size_t>(end)] == 0) ++end;
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        const unsigned piece = address[static_cast<size_t>(i)];
        if (ignore_zero && piece == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out.push_back(HEX[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
}

} // namespace lumenfold::text::url_detail
