#pragma once

#include "platform/result.hpp"

#include <filesystem>
#include <string_view>

namespace lumenfold::os {

// Replaces the file's whole content with `bytes`: writes a temporary file beside it and renames it
// over the old one, so that a crash never leaves half a file. Creates the missing folders first.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` with one write to the file opened for appending (created when missing), so that
// concurrent appenders never split each other's lines.
Status append_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace lumenfold::os
