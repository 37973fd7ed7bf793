#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace lumenfold::os {

// The system's message for `code`, then " (os error ", the code and ")".
std::string os_error_text(const std::error_code& code);

// The whole content of the file at `path`, read to its end; `size_hint` (its size when known)
// spares the growing. Fails with the system's error text.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, std::size_t size_hint = 0);

// Writes `bytes` to the file at `path`, creating it or replacing its content in place (so its
// mode, its links and a symlink to it stay as they are). For what cannot be replaced whole, such
// as a device or a pipe; a regular file goes through replace_file. Fails with the system's error
// text.
Status write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace lumenfold::os
