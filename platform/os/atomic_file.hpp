#pragma once

#include "platform/result.hpp"

#include <filesystem>
#include <string_view>

namespace lumenfold::os {

// Replaces the file's whole content with `bytes` so that neither a crash nor a power loss leaves
// half a file: writes a temporary file beside it, flushes it to disk, renames it over the old one
// and flushes the folder. The replacement keeps what writing the file in place would keep: a
// symlink stays and its target gets the content (a dangling one gets its target created, as an
// in-place write would), the old file's mode and, where allowed, its owner are kept, and a file
// that could not be written in place (a read-only one) is not replaced: that fails. Creates the
// missing folders of a plain path first.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` with one write to the file opened for appending (created when missing), so that
// concurrent appenders never split each other's lines.
Status append_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace lumenfold::os
