#pragma once

// A shell window on GTK: a GtkWindow holding one WebKitWebView.

#include "platform/result.hpp"
#include "platform/shell/page_call.hpp"
#include "platform/shell/window.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumenfold::gtk {

// What a window needs from its backend.
struct WindowEnv {
    WebKitWebContext* context = nullptr; // shared by every web view; outlives the windows
    std::vector<std::string> page_api_scripts;
    std::string relay;          // the relay with this run's key put in
    std::string script_world;   // the relay's world and its message handler's name
    std::string event_function; // the relay's function that hands an event on
    std::function<void(shell::PageCall)> on_page_call;
    std::function<void(const std::string& label)> on_page_replaced;
    std::function<void(const std::string& label)> on_destroyed;
};

// Checks that `url` can be loaded: not empty, absolute, well formed.
Status validate_url(const std::string& url);

// Builds, on the main thread, the window and its web view as `options` say and starts loading
// its address.
Result<std::shared_ptr<shell::Window>> build_gtk_window(const shell::WindowOptions& options, const WindowEnv& env);

// The web view of a window built here, or null for any other window (for tests that read a
// page's state). Main thread only.
WebKitWebView* web_view_of(shell::Window& window);

} // namespace lumenfold::gtk
