#include "platform/text/json_strict.hpp"

#include <set>
#include <string>

namespace lumenfold::text {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

Result<nlohmann::ordered_json> parse_strict_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark stands before the value");
    if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");

    // nlohmann keeps the last of two equal keys silently; the callback notices the second one. Only
    // the outermost object's members are the file's own: a value inside is read as it stands, so
    // a repeated key in a member that the file's reader skips changes nothing.
    std::set<std::string> members;
    bool duplicate = false;
    auto callback = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
        if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1 &&
            !members.insert(parsed.get<std::string>()).second)
            duplicate = true;
        return true;
    };
    try {
        auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                                                   /*ignore_comments=*/false);
        if (duplicate) return fail("duplicate member in an object");
        return value;
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

} // namespace lumenfold::text
