#pragma once

// device.json's text: the settings record it holds, and the text written for a record.

#include "src/device/device.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::device {

// The settings record in a file's text, or none when the text is not exactly one settings object
// or three-element settings array.
std::optional<Saved> read_saved(std::string_view text);

// The file's text for `saved`: the three members indented by two blanks, no final line break.
std::string saved_text(const Saved& saved);

} // namespace lumenfold::device
