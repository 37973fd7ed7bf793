#include "platform/text/url/host.hpp"

#include "platform/text/url/ip_address.hpp"
#include "platform/text/url/percent_encoding.hpp"
#include "platform/text/url/url.hpp"
#include "platform/text/url/url_errors.hpp"

namespace lumenfold::text::url_detail {

namespace {

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return fail(std::string(url_errors::INVALID_DOMAIN_CHAR));
        }
    }
    std::string out;
    out.reserve(input.size());
    append_encoded(out, input, C0_CONTROL_SET);
    return out;
}

} // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail(std::string(url_errors::INVALID_IPV6));
        const auto address = LF_TRY(parse_ipv6(input.substr(1, input.size() - 2)));
        std::string out;
        out.reserve(41);
        out.push_back('[');
        serialize_ipv6(out, address);
        out.push_back(']');
        return out;
    }
    if (is_opaque) return parse_opaque_host(input);

    // Most hosts contain no "%": decode only when there is something to decode.
    Result<std::string> ascii =
        input.find('%') == std::string_view::npos ? domain_to_ascii(input) : domain_to_ascii(percent_decode(input));
    if (!ascii) return ascii;
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return fail(std::string(url_errors::INVALID_DOMAIN_CHAR));
        }
    }
    if (ends_in_a_number(*ascii)) {
        const auto address = LF_TRY(parse_ipv4(*ascii));
        std::string out;
        out.reserve(15);
        serialize_ipv4(out, address);
        return out;
    }
    return ascii;
}

} // namespace lumenfold::text::url_detail
