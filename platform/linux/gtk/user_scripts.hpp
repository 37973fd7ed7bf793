#pragma once

#include "platform/linux/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::gtk {

// The script world in which the relay and its message handler live.
inline constexpr const char* RELAY_WORLD = "lumenfold";
// The name of the message handler (window.webkit.messageHandlers.lumenfold).
inline constexpr const char* RELAY_HANDLER = "lumenfold";

// The relay script with this run's invoke key put in, as a JSON string, for every placeholder.
std::string relay_with_key(std::string_view relay, std::string_view invoke_key);

// A content manager for one web view: the page API scripts, then the relay in its own world,
// then the window's own scripts, each at document start in the top frame; and the message
// handler with reply, in the relay's world only.
GObjectPtr<WebKitUserContentManager> build_content_manager(const std::vector<std::string>& page_api_scripts,
                                                           const std::string& relay,
                                                           const std::vector<std::string>& init_scripts);

} // namespace lumenfold::gtk
