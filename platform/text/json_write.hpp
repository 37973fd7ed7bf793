#pragma once

// JSON as this program writes it for pages, scripts, files of one line and its peers: compact (no
// blanks), members of a `json` in byte order of their keys and of an `ordered_json` in the order
// they were added. Text that is not UTF-8 is written with replacement characters, so that a stray
// byte costs a character rather than the whole value; the strict form refuses it instead.

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace lumenfold::text {

std::string compact_json(const nlohmann::json& value);
std::string compact_json(const nlohmann::ordered_json& value);

// `value` written as compact_json does, or the JSON library's own message when a text in it is
// not UTF-8.
Result<std::string> strict_compact_json(const nlohmann::json& value);

// `text` as one JSON string, quotes included: the form in which a script receives a text.
std::string json_string(std::string_view text);

// A value that the writers above write as `text` itself, unchanged, wherever it stands in the
// value being written: the way to hand on a value already written, such as one whose members
// must keep an order that a `json` would sort away. `text` must be one well-formed JSON value.
// Values read from JSON are never of this kind, so nothing a page sends can become one.
nlohmann::json carried_json(std::string_view text);

} // namespace lumenfold::text
