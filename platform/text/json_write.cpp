#include "platform/text/json_write.hpp"

#include <array>
#include <cstdint>

namespace lumenfold::text {
namespace {

// Carried texts travel as binary values of this subtype, which no JSON reader makes.
constexpr std::uint64_t CARRIED_SUBTYPE = 0x4a; // 'J'

// Bytes that a JSON string may hold as they are, whatever the writer's settings: printable ASCII
// other than the quotation mark and the backslash.
constexpr std::array<bool, 256> PLAIN_WRITTEN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

bool is_plain(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    bool plain = true;
    // No early exit: a branch-free loop runs several times faster over the long Base64 texts
    // that answers carry, and a text that needs escapes is rare.
    for (std::size_t i = 0; i < text.size(); ++i) plain &= PLAIN_WRITTEN[p[i]];
    return plain;
}

template <class Json>
void write_library(const Json& value, std::string& out, typename Json::error_handler_t handler) {
    out += value.dump(-1, ' ', false, handler);
}

void append_quoted(std::string_view text, std::string& out) {
    out += '"';
    out += text;
    out += '"';
}

// A text without escapes is copied in one piece; the JSON library writes the others, byte for
// byte as in a whole dump. A long text (a screenshot's Base64) then costs one copy instead of
// the library's byte-by-byte writing.
template <class Json>
void write_string(std::string_view text, std::string& out, typename Json::error_handler_t handler) {
    if (!is_plain(text)) return write_library(Json(std::string(text)), out, handler);
    append_quoted(text, out);
}

template <class Json>
void write(const Json& value, std::string& out, typename Json::error_handler_t handler) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            write_string<Json>(it.key(), out, handler);
            out += ':';
            write(it.value(), out, handler);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            write(item, out, handler);
        }
        out += ']';
        return;
    }
    case Json::value_t::string: {
        // A text that needs escapes is left to the library as it stands, without a copy of it.
        const auto& text = value.template get_ref<const std::string&>();
        if (!is_plain(text)) break;
        append_quoted(text, out);
        return;
    }
    case Json::value_t::binary: {
        const auto& bytes = value.get_binary();
        if (!bytes.has_subtype() || bytes.subtype() != CARRIED_SUBTYPE) break;
        out.append(bytes.begin(), bytes.end());
        return;
    }
    default: break;
    }
    write_library(value, out, handler);
}

// Room for `value`'s text when its members are texts without escapes or short values, as most
// answers' are: a screenshot's answer is then written into one buffer, neither copied again when
// it grows past the Base64 nor left holding twice the room it needs.
template <class Json>
std::size_t expected_size(const Json& value) {
    const auto size_of = [](const Json& item) -> std::size_t {
        return item.is_string() ? item.template get_ref<const std::string&>().size() + 2 : 32;
    };
    if (!value.is_object()) return size_of(value);
    std::size_t size = 2;
    for (auto it = value.begin(); it != value.end(); ++it) size += it.key().size() + 4 + size_of(it.value());
    return size;
}

template <class Json>
std::string written(const Json& value, typename Json::error_handler_t handler) {
    std::string out;
    out.reserve(expected_size(value));
    write(value, out, handler);
    return out;
}

} // namespace

std::string compact_json(const nlohmann::json& value) {
    return written(value, nlohmann::json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::ordered_json& value) {
    return written(value, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::string> strict_compact_json(const nlohmann::json& value) {
    try {
        return written(value, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    write_string<nlohmann::json>(text, out, nlohmann::json::error_handler_t::replace);
    return out;
}

nlohmann::json carried_json(std::string_view text) {
    return nlohmann::json::binary(nlohmann::json::binary_t::container_type(text.begin(), text.end()), CARRIED_SUBTYPE);
}

} // namespace lumenfold::text
