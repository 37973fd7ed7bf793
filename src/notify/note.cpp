#include "src/notify/note.hpp"

namespace lumenfold::notify {
namespace {

std::string kind_of(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
    }
}

Result<std::string> read_text(const nlohmann::json& value) {
    if (!value.is_string()) return fail("invalid type: " + kind_of(value) + ", expected a string");
    return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<std::string>{};
    return std::optional<std::string>{LF_TRY(read_text(value))};
}

} // namespace

Result<DesktopNote> read_desktop_note(const nlohmann::json& value) {
    DesktopNote note;
    if (value.is_object()) {
        auto title = value.find("title");
        if (title == value.end()) return fail("missing field `title`");
        note.title = LF_TRY(read_text(*title));
        if (auto body = value.find("body"); body != value.end()) note.body = LF_TRY(read_text(*body));
        if (auto path = value.find("path"); path != value.end()) note.path = LF_TRY(read_optional_text(*path));
        return note;
    }
    if (value.is_array()) {
        if (value.size() != 3)
            return fail("invalid length " + std::to_string(value.size()) +
                        ", expected struct DesktopNote with 3 elements");
        auto title = LF_TRY(read_text(value[0]));
        auto body = LF_TRY(read_text(value[1]));
        auto path = LF_TRY(read_optional_text(value[2]));
        return DesktopNote{std::move(title), std::move(body), std::move(path)};
    }
    return fail("invalid type: " + kind_of(value) + ", expected struct DesktopNote");
}

} // namespace lumenfold::notify
