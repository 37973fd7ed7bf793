#pragma once

#include <optional>
#include <string>

namespace lumenfold::notify {

// The note's path as it is handed to the page on a click: only an absolute path of the page's
// own origin ("/", "/a/b?c=1#d") is kept; anything else (empty, relative, "//host/…", an address
// with a scheme, a backslash) is dropped without a message.
std::optional<std::string> kept_path(const std::optional<std::string>& path);

} // namespace lumenfold::notify
