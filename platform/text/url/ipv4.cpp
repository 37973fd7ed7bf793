#include "platform/text/url/ip_address.hpp"
#include "platform/text/url/url_errors.hpp"

#include <optional>

namespace lumenfold::text::url_detail {

namespace {

// Parts that exceed 2^32 fail anyway, so values saturate just above that instead of
// overflowing on long digit strings.
constexpr uint64_t SATURATED = uint64_t{1} << 33;

// The IPv4 number parser: nullopt on failure.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    if (input.empty()) return 0;
    uint64_t value = 0;
    for (char c : input) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        if (value > SATURATED) value = SATURATED;
    }
    return value;
}

} // namespace

bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        // A single empty part ("" or ".") is not a number.
        if (domain.empty()) return false;
    }
    const size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) return true;
    return parse_ipv4_number(last).has_value();
}

Result<uint32_t> parse_ipv4(std::string_view input) {
    std::array<uint64_t, 4> numbers{};
    size_t count = 0;
    if (!input.empty() && input.back() == '.') {
        // A trailing dot is allowed once, as in "127.0.0.1."; "." alone stays one empty part.
        if (input.size() > 1) input.remove_suffix(1);
    }
    size_t start = 0;
    while (true) {
        const size_t dot = input.find('.', start);
        const std::string_view part =
            input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return fail(std::string(url_errors::INVALID_IPV4));
        const auto number = parse_ipv4_number(part);
        if (!number) return fail(std::string(url_errors::INVALID_IPV4));
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return fail(std::string(url_errors::INVALID_IPV4));
    }
    const uint64_t limit = uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return fail(std::string(url_errors::INVALID_IPV4));
    uint64_t address = numbers[count - 1];
    for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

void serialize_ipv4(std::string& out, uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (address >> shift) & 0xFF;
        if (octet >= 100) out.push_back(static_cast<char>('0' + octet / 100));
        if (octet >= 10) out.push_back(static_cast<char>('0' + octet / 10 % 10));
        out.push_back(static_cast<char>('0' + octet % 10));
        if (shift != 0) out.push_back('.');
    }
}

} // namespace lumenfold::text::url_detail
