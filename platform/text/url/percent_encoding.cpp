#include "platform/text/url/percent_encoding.hpp"

namespace lumenfold::text::url_detail {

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    // Most text needs no escapes: one reservation covers it.
    out.reserve(out.size() + text.size());
    size_t run_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!in_encode_set(c, set)) continue;
        out.append(text.data() + run_start, i - run_start);
        append_encoded(out, c, set);
        run_start = i + 1;
    }
    out.append(text.data() + run_start, text.size() - run_start);
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace lumenfold::text::url_detail
