#pragma once

// The real backend of the web-view shell on this machine: GTK 3 windows, WebKitGTK 4.1 web
// views, a GtkStatusIcon tray, XDG autostart, a flock-and-socket single instance and GIO's
// opener.

#include "platform/result.hpp"
#include "platform/shell/backend.hpp"

#include <memory>

namespace lumenfold::gtk {

// Initialises GTK on the calling thread, which becomes the main thread, and answers the
// backend. Fails with "cannot open display" and the display's name when there is no display to
// talk to. Make one backend per process.
Result<std::unique_ptr<shell::Backend>> make_gtk_backend();

} // namespace lumenfold::gtk
