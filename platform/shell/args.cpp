#include "platform/shell/args.hpp"

#include "platform/text/json_write.hpp"

#include <charconv>
#include <limits>

namespace lumenfold::shell {
namespace {

constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";

// The member `key` of the payload, or null when the payload has no such member. A payload that is
// not an object has no members at all.
const Json* find_arg(const PageCall& call, std::string_view key) {
    if (!call.payload.is_object()) return nullptr;
    auto it = call.payload.find(key);
    if (it == call.payload.end()) return nullptr;
    return &*it;
}

std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + text::compact_json(value) + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + text::compact_json(value) + "`";
    case Json::value_t::number_float: return "floating point `" + text::compact_json(value) + "`";
    case Json::value_t::string: return "string " + text::compact_json(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

Result<std::string> read_text(const PageCall& call, std::string_view key, const Json& value) {
    if (!value.is_string()) return fail(invalid_args_text(call.command, key, unexpected_value_text(value, "a string")));
    return value.get<std::string>();
}

} // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(message);
    return text;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command).append(" missing required key ").append(key);
    return text;
}

std::string unexpected_value_text(const Json& value, std::string_view expected) {
    std::string text = "invalid type: " + describe(value) + ", expected ";
    text.append(expected);
    return text;
}

Result<std::string> arg_text(const PageCall& call, std::string_view key) {
    const Json* value = find_arg(call, key);
    if (!value) return fail(invalid_args_text(call.command, key, missing_key_text(call.command, key)));
    return read_text(call, key, *value);
}

Result<std::optional<std::string>> arg_optional_text(const PageCall& call, std::string_view key) {
    const Json* value = find_arg(call, key);
    if (!value || value->is_null()) return std::optional<std::string>{};
    return std::optional<std::string>(LF_TRY(read_text(call, key, *value)));
}

Result<std::uint32_t> arg_u32(const PageCall& call, std::string_view key) {
    const Json* value = find_arg(call, key);
    if (!value) return fail(invalid_args_text(call.command, key, missing_key_text(call.command, key)));
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // A JSON value made in code may hold a non-negative number as signed; it counts the same.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number <= max) return static_cast<std::uint32_t>(number);
    } else if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        if (number >= 0 && number <= static_cast<std::int64_t>(max)) return static_cast<std::uint32_t>(number);
    }
    if (value->is_number_integer()) {
        // An integer of the wrong range is the right type with a wrong value.
        return fail(invalid_args_text(call.command, key,
                                      "invalid value: integer `" + text::compact_json(*value) + "`, expected u32"));
    }
    return fail(invalid_args_text(call.command, key, unexpected_value_text(*value, "u32")));
}

Result<Json> arg_value(const PageCall& call, std::string_view key) {
    const Json* value = find_arg(call, key);
    if (!value) return fail(invalid_args_text(call.command, key, missing_key_text(call.command, key)));
    return *value;
}

Result<Json> take_arg_value(PageCall& call, std::string_view key) {
    if (!find_arg(call, key)) return fail(invalid_args_text(call.command, key, missing_key_text(call.command, key)));
    return std::move(*call.payload.find(key));
}

Result<PageChannel> parse_channel(std::string_view text) {
    auto refuse = [&] {
        std::string message = "invalid channel value `";
        message.append(text).append("`, expected a string in the `").append(CHANNEL_PREFIX).append("ID` format");
        return fail(std::move(message));
    };
    if (!text.starts_with(CHANNEL_PREFIX)) return refuse();
    std::string_view digits = text.substr(CHANNEL_PREFIX.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // from_chars alone would accept a second sign or stop early; only plain digits are a number.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return refuse();
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size()) return refuse();
    return PageChannel{id};
}

Result<PageChannel> arg_channel(const PageCall& call, std::string_view key) {
    return parse_channel(LF_TRY(arg_text(call, key)));
}

} // namespace lumenfold::shell
