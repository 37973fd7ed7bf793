#pragma once

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace lumenfold::text {

// Reads a settings file's text as exactly one JSON value: the bytes must be UTF-8 without a
// byte-order mark, only blanks, tabs, line feeds and carriage returns may stand around the value,
// and the outermost object may not name a member twice (objects inside it are taken as they
// stand). Member order is kept.
Result<nlohmann::ordered_json> parse_strict_json(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace lumenfold::text
