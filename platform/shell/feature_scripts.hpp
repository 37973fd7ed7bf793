#pragma once

// The page APIs of the start-at-login, logging and opener features. Each defines its object only
// on a page where the shell's page API object exists, and only once.

#include "platform/shell/names.hpp"

#include <string>

namespace lumenfold::shell {

// The page API object is window.<prefix>__ (page_global); each feature's is its own page global.
// window.<prefix>_AUTOSTART__: enable(), disable(), isEnabled().
std::string autostart_page_api_script(const ShellNames& names);
// window.<prefix>_LOG__: log(level, message) and one function per level.
std::string log_page_api_script(const ShellNames& names);
// window.<prefix>_OPENER__: openUrl(url), openPath(path), revealItemInDir(path).
std::string opener_page_api_script(const ShellNames& names);

} // namespace lumenfold::shell
