#pragma once

// The page APIs of the start-at-login, logging and opener features. Each defines its object only
// on a page where the shell's page API object exists, and only once.

#include <string_view>

namespace lumenfold::shell {

// window.__LUMENFOLD_AUTOSTART__: enable(), disable(), isEnabled().
std::string_view autostart_page_api_script();
// window.__LUMENFOLD_LOG__: log(level, message) and one function per level.
std::string_view log_page_api_script();
// window.__LUMENFOLD_OPENER__: openUrl(url), openPath(path), revealItemInDir(path).
std::string_view opener_page_api_script();

} // namespace lumenfold::shell
