#include "platform/text/json_read.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lumenfold::text {
namespace {

using Json = nlohmann::json;

// Bytes that stand for themselves inside a JSON string: everything but the quotation mark, the
// backslash, control characters and the bytes of multi-byte UTF-8, which are checked apart.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    Result<ReadJson> read() {
        ReadJson out;
        skip_blanks();
        if (!value(out.value, 0)) return fail(m_error);
        skip_blanks();
        if (m_at != m_text.size()) return fail("unexpected text after the value at offset " + std::to_string(m_at));
        out.lone_surrogates = m_lone_surrogates;
        return out;
    }

private:
    bool error(const char* what) {
        m_error = std::string(what) + " at offset " + std::to_string(m_at);
        return false;
    }

    void skip_blanks() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++m_at;
        }
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return error("unexpected text");
        m_at += word.size();
        return true;
    }

    bool value(Json& out, int depth) {
        if (m_at >= m_text.size()) return error("unexpected end of text");
        switch (m_text[m_at]) {
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text)) return false;
            out = std::move(text);
            return true;
        }
        case 't': out = true; return literal("true");
        case 'f': out = false; return literal("false");
        case 'n': out = nullptr; return literal("null");
        default: return number(out);
        }
    }

    bool object(Json& out, int depth) {
        if (depth > MAX_JSON_DEPTH) return error("too deeply nested");
        out = Json::object();
        ++m_at;
        skip_blanks();
        if (m_at < m_text.size() && m_text[m_at] == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            skip_blanks();
            if (m_at >= m_text.size() || m_text[m_at] != '"') return error("a member name was expected");
            std::string key;
            if (!string(key)) return false;
            skip_blanks();
            if (m_at >= m_text.size() || m_text[m_at] != ':') return error("':' was expected");
            ++m_at;
            skip_blanks();
            if (!value(out[std::move(key)], depth)) return false;
            skip_blanks();
            if (m_at >= m_text.size()) return error("unexpected end of text");
            const char c = m_text[m_at++];
            if (c == '}') return true;
            if (c != ',') return error("',' or '}' was expected");
        }
    }

    bool array(Json& out, int depth) {
        if (depth > MAX_JSON_DEPTH) return error("too deeply nested");
        out = Json::array();
        ++m_at;
        skip_blanks();
        if (m_at < m_text.size() && m_text[m_at] == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            skip_blanks();
            out.push_back(nullptr);
            if (!value(out.back(), depth)) return false;
            skip_blanks();
            if (m_at >= m_text.size()) return error("unexpected end of text");
            const char c = m_text[m_at++];
            if (c == ']') return true;
            if (c != ',') return error("',' or ']' was expected");
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        if (m_at >= m_text.size() || !is_digit(m_text[m_at])) return error("a digit was expected");
        while (m_at < m_text.size() && is_digit(m_text[m_at])) ++m_at;
        return true;
    }

    // As the library types numbers: a whole number is unsigned or signed while it fits, and
    // floating otherwise.
    bool number(Json& out) {
        const std::size_t start = m_at;
        const bool negative = m_text[m_at] == '-';
        if (negative) ++m_at;
        if (m_at >= m_text.size() || !is_digit(m_text[m_at])) return error("unexpected text");
        if (m_text[m_at] == '0') ++m_at;
        else if (!digits()) return false;
        bool whole = true;
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            whole = false;
            if (!digits()) return false;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            whole = false;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (!digits()) return false;
        }
        const std::string token(m_text.substr(start, m_at - start));
        if (whole) {
            errno = 0;
            char* end = nullptr;
            if (negative) {
                const long long v = std::strtoll(token.c_str(), &end, 10);
                if (errno == 0) {
                    out = static_cast<Json::number_integer_t>(v);
                    return true;
                }
            } else {
                const unsigned long long v = std::strtoull(token.c_str(), &end, 10);
                if (errno == 0) {
                    out = static_cast<Json::number_unsigned_t>(v);
                    return true;
                }
            }
        }
        const double v = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(v)) return error("a number too large");
        out = v;
        return true;
    }

    std::optional<unsigned> hex4() {
        if (m_at + 4 > m_text.size()) return std::nullopt;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at + i];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else return std::nullopt;
        }
        m_at += 4;
        return v;
    }

    static void append_utf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // The \u escape at m_at (past the backslash and "u"), a surrogate pair's second half included.
    bool unicode_escape(std::string& out) {
        const auto unit = hex4();
        if (!unit) return error("four hexadecimal digits were expected");
        char32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (m_text.substr(m_at, 2) == "\\u") {
                const std::size_t back = m_at;
                m_at += 2;
                const auto low = hex4();
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00));
                    return true;
                }
                m_at = back; // not a pair: the next escape is read on its own
            }
            cp = 0xFFFD;
            m_lone_surrogates = true;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
            m_lone_surrogates = true;
        }
        append_utf8(out, cp);
        return true;
    }

    // The length of the well-formed UTF-8 character at m_at, 0 when it is not one.
    std::size_t utf8_character() const {
        const auto* p = reinterpret_cast<const unsigned char*>(m_text.data()) + m_at;
        const std::size_t left = m_text.size() - m_at;
        const unsigned c = p[0];
        std::size_t len;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return 0;
        }
        if (left < len) return 0;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[k] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return len;
    }

    bool string(std::string& out) {
        ++m_at; // the opening quotation mark
        const char* data = m_text.data();
        const std::size_t size = m_text.size();
        for (;;) {
            const std::size_t run = m_at;
            while (m_at < size && PLAIN[static_cast<unsigned char>(data[m_at])]) ++m_at;
            out.append(data + run, m_at - run);
            if (m_at >= size) return error("unexpected end of text in a string");
            const auto c = static_cast<unsigned char>(data[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                if (m_at + 1 >= size) return error("unexpected end of text in a string");
                const char e = data[m_at + 1];
                m_at += 2;
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    if (!unicode_escape(out)) return false;
                    break;
                default: m_at -= 2; return error("an invalid escape");
                }
                continue;
            }
            if (c < 0x20) return error("a control character in a string");
            const std::size_t len = utf8_character();
            if (len == 0) return error("invalid UTF-8");
            out.append(data + m_at, len);
            m_at += len;
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_lone_surrogates = false;
    std::string m_error;
};

} // namespace

Result<ReadJson> read_json(std::string_view text) { return Reader(text).read(); }

} // namespace lumenfold::text
