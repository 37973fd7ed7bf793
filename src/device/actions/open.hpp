#pragma once

// The open action: a link or a path, handed to the desktop's default handler for it.

#include "platform/shell/app.hpp"
#include "src/device/dispatch_args.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace lumenfold::device {

// True for a target opened as a link: one that begins "http://", "https://" or "mailto:",
// compared byte for byte. Every other target is a path.
bool is_link_target(std::string_view target);

// Opens `target`, unchanged, with the system's opener; a folder opens in the file manager.
ActionResult open_target(shell::App& app, const nlohmann::json& args);

} // namespace lumenfold::device
