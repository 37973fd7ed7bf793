#include "platform/shell/json_text.hpp"

namespace lumenfold::shell {
namespace {

std::string dump_plain(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void write(const Json& value, std::string& out) {
    if (auto text = carried_json_text(value)) {
        out += *text;
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            out += dump_plain(Json(key));
            out += ':';
            write(member, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i != 0) out += ',';
            write(value[i], out);
        }
        out += ']';
    } else {
        out += dump_plain(value);
    }
}

} // namespace

Json json_text(const std::string& text) {
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), JSON_TEXT_SUBTYPE);
}

std::optional<std::string> carried_json_text(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != JSON_TEXT_SUBTYPE) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

std::string dump_for_page(const Json& value) {
    std::string out;
    write(value, out);
    return out;
}

} // namespace lumenfold::shell
