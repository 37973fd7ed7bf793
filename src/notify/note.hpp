#pragma once

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace lumenfold::notify {

struct DesktopNote {
    std::string title;
    std::string body;
    std::optional<std::string> path;
};

// Reads a note from an object (by key) or a three-element array (by position). The failure text
// is the reader's message; the caller wraps it in the invalid-arguments text.
Result<DesktopNote> read_desktop_note(const nlohmann::json& value);

} // namespace lumenfold::notify
