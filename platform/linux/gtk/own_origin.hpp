#pragma once

// The application's own origin, <scheme>://app/, answered from the built-in pages.

#include "platform/result.hpp"
#include "platform/shell/names.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace lumenfold::gtk {

using AssetSource = std::function<Result<std::pair<std::string, std::string>>(std::string_view path)>;

// The Content-Type header for a MIME type: text types get "; charset=utf-8" unless they
// already name a charset.
std::string content_type_for(std::string_view mime);

// Registers the own scheme (`names.scheme`) on `context`, answering each request from `source`, and tells the
// security manager that the scheme is local (remote pages can neither load nor reach it),
// secure (so its pages are a secure context) and open to fetch() from its own pages.
void register_own_origin(WebKitWebContext* context, const shell::ShellNames& names, AssetSource source);

} // namespace lumenfold::gtk
