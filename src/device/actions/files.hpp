#pragma once

// The file actions: file_read copies a file of this computer to the host, file_write stores a
// file that the host sends, in Downloads unless the host names the full path.

#include "platform/os/system.hpp"
#include "src/device/dispatch_args.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace lumenfold::device {

// The largest file that file_read copies: 20 MiB.
inline constexpr std::uint64_t FILE_READ_LIMIT = 20ull * 1024 * 1024;

// Answers {data: the bytes in Base64, name: the path's last component}.
ActionResult action_file_read(const nlohmann::json& args);

// Decodes `data` (canonical Base64 only) and writes it to `device_path`, or else to a new file in
// the Downloads folder that `folders` finds, numbered when the name is taken. A numbered file is
// created exclusively: one that appears in between is never replaced. Answers {device_path}.
ActionResult action_file_write(os::Folders* folders, const nlohmann::json& args);

} // namespace lumenfold::device
