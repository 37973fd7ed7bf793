#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace lumenfold::os {

// The system's message for `code`, then " (os error ", the code and ")".
std::string os_error_text(const std::error_code& code);
// The same for the errno value `code`.
std::string os_error_text(int code);
// `what`, ": " and the text above: how a failed system call is told.
std::string os_error_text(const std::string& what, int code);

// The whole content of the file at `path`, read to its end; `size_hint` (its size when known)
// spares the growing. Fails with the system's error text.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, std::size_t size_hint = 0);

// Far above any settings file that the program writes (hosts.json, device.json).
inline constexpr std::size_t MAX_SETTINGS_FILE = 16 * 1024 * 1024;

// The content of the settings file at `path`, read only when it is a regular file (a symlink to
// one counts) of at most `limit` bytes, so that no file can hold up or swamp a start: a FIFO, a
// device such as /dev/zero, a folder or a larger file fails with what it is, without waiting.
// None when there is no file to read (missing, or not readable by this process).
Result<std::optional<std::string>> read_settings_file(const std::filesystem::path& path,
                                                      std::size_t limit = MAX_SETTINGS_FILE);

// Writes `bytes` to the file at `path`, creating it or replacing its content in place (so its
// mode, its links and a symlink to it stay as they are). For what cannot be replaced whole, such
// as a device or a pipe; a regular file goes through replace_file. Fails with the system's error
// text.
Status write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace lumenfold::os
