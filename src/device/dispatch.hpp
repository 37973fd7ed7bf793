#pragma once

// The action engine's entry: runs one device action, by name, to its end on the calling thread.

#include "platform/shell/app.hpp"
#include "src/device/dispatch_args.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace lumenfold::device {

// Runs the action `name` (compared byte for byte) with its arguments: success with null or an
// object, or failure with one text. A name that no action has fails with "Unknown action " + name.
ActionResult dispatch_action(shell::App& app, std::string_view name, const nlohmann::json& args);

} // namespace lumenfold::device
