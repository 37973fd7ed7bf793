#pragma once

// How every device action reads its arguments, and what it answers. The arguments are read
// leniently: a member of the wrong JSON type counts as absent, and a required one then fails with
// its name followed by " is required".

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::device {

// An action's answer: null or an object, or one failure text.
using ActionResult = Result<nlohmann::json>;

// The member `name` of `args`, or null when `args` is no object or has no such member.
const nlohmann::json* argument(const nlohmann::json& args, std::string_view name);

// The argument as a 64-bit float when it is a JSON number (a numeric string is not);
// otherwise fails with name + " is required".
Result<double> require_number(const nlohmann::json& args, std::string_view name);

// The argument when it is a JSON string.
std::optional<std::string> text_argument(const nlohmann::json& args, std::string_view name);

// The argument when it is a JSON string (the empty one included); otherwise fails with
// name + " is required".
Result<std::string> require_text(const nlohmann::json& args, std::string_view name);

} // namespace lumenfold::device
