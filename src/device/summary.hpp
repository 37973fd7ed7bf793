#pragma once

// The one-line summary of a device action that the action log records.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace lumenfold::device {

// Says what the action is, from its name and its arguments as the page sent them (before any
// check): "pressed ctrl+c", "typed 5 characters", "click at 100,200.5", or the name itself for the
// actions that the table does not name. Counts are of Unicode scalar values.
std::string action_summary(std::string_view name, const nlohmann::json& args);

// A member written as compact JSON text, "null" when it is missing or `args` is no object.
std::string compact_member(const nlohmann::json& args, std::string_view name);

} // namespace lumenfold::device
