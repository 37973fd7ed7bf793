#pragma once

#include "platform/result.hpp"
#include "src/hosts/hosts.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace lumenfold::hosts {

// hosts.json's text as a host list: an object with `hosts` (strings) and optional `current`
// (string or null), or a two-element array; anything else is no list.
Result<HostList> parse_host_list(std::string_view text);
// Reads the file; a missing, unreadable or unusable file gives the empty list. Something that is
// not a regular file of a settings file's size is not read at all: that fails with what it is,
// for the log, and the list is empty too.
Result<HostList> read_host_list(const std::filesystem::path& path);
// The exact bytes of hosts.json: two-blank indent, one origin a line, no final line break.
std::string write_host_list(const HostList& list);

} // namespace lumenfold::hosts
