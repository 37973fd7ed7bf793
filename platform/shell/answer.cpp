#include "platform/shell/answer.hpp"

#include <array>

namespace lumenfold::shell {
namespace {

// Bytes that a JSON string may hold as they are, whatever the writer's settings: printable ASCII
// other than the quotation mark and the backslash.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

bool is_plain(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    bool plain = true;
    // No early exit: a branch-free loop runs several times faster over the long Base64 texts
    // that answers carry, and a text that needs escapes is rare.
    for (std::size_t i = 0; i < text.size(); ++i) plain &= PLAIN[p[i]];
    return plain;
}

// Writes `value` compactly, as `value.dump(-1, ' ', false, handler)` would, into `out`. A text
// without escapes is copied as it is; everything else is left to the JSON library, which writes
// it byte for byte as in a whole dump. Long texts (a screenshot's Base64) cost one copy instead
// of the library's byte-by-byte writing.
template <class Json>
void write(const Json& value, std::string& out, typename Json::error_handler_t handler) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            write(Json(it.key()), out, handler);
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
        const auto& text = value.template get_ref<const std::string&>();
        if (is_plain(text)) {
            out += '"';
            out += text;
            out += '"';
            return;
        }
        break;
    }
    default: break;
    }
    out += value.dump(-1, ' ', false, handler);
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

Answer::Answer(const nlohmann::json& value) : m_text(written(value, nlohmann::json::error_handler_t::replace)) {}

Answer::Answer(const nlohmann::ordered_json& value)
    : m_text(written(value, nlohmann::ordered_json::error_handler_t::replace)) {}

Answer Answer::from_json_text(std::string text) { return Answer(Written{}, std::move(text)); }

Result<Answer> strict_answer(const nlohmann::json& value) {
    try {
        return Answer::from_json_text(written(value, nlohmann::json::error_handler_t::strict));
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

} // namespace lumenfold::shell
