#pragma once

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/result.hpp"
#include "platform/shell/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace lumenfold::gtk {

// A pixbuf holding its own copy of the image's RGBA pixels. Fails on an empty image or on a
// pixel buffer shorter than width x height x 4.
Result<GObjectPtr<GdkPixbuf>> pixbuf_from_rgba(const shell::RgbaImage& image);

} // namespace lumenfold::gtk
