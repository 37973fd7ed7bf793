#pragma once

// Every X header that this backend uses, in one place. Xlib defines `Status` as a macro for int,
// which would turn our lumenfold::Status into int wherever it is spelled after an X header; so
// the X headers are included here, first, and the macro is dropped once they are all read. Files
// of this folder include X headers only through this one, before any of ours.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#undef Status
