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
// missing folders of a plain path first. On any failure the old file is as it was and the
// temporary file is gone.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to a new file at `path`, which only ever holds the whole content: the file is
// written and flushed under a temporary name beside it and then given `path` unless anything lies
// there already (a dangling symlink included). Answers false in that case, having left nothing;
// a failure leaves nothing either.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Removes from `folder` the temporary files that replace_file and write_new_file left when their
// process was killed: files of this user named "NAME.tmp-PID-N" whose process PID is gone. Those
// of this process count only while it has made none of its own yet (a process of a former boot
// may have had its id).
void remove_stale_temporaries(const std::filesystem::path& folder);

// Appends `bytes` with one write to the file opened for appending (created when missing), so that
// concurrent appenders never split each other's lines.
Status append_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace lumenfold::os
