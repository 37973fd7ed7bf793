#pragma once

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/shell/names.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::gtk {

// The relay script with this run's invoke key put in, as a JSON string, for every `placeholder`.
std::string relay_with_key(std::string_view relay, std::string_view invoke_key, std::string_view placeholder);
// The placeholder of the key in the relay script: named like the page globals, <prefix>_INVOKE_KEY__.
std::string invoke_key_placeholder(const shell::ShellNames& names);

// A content manager for one web view: the page API scripts, then the relay in its own world
// (`world`), then the window's own scripts, each at document start in the top frame; and the
// message handler with reply, named as the world (window.webkit.messageHandlers.<world>), in
// the relay's world only.
GObjectPtr<WebKitUserContentManager> build_content_manager(const std::vector<std::string>& page_api_scripts,
                                                           const std::string& relay, const std::string& world,
                                                           const std::vector<std::string>& init_scripts);

} // namespace lumenfold::gtk
