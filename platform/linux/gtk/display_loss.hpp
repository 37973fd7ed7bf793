#pragma once

// What happens when the X server goes away: Xlib reports the broken connection of this process
// to one handler for the whole process, on the thread that found it, and ends the process if that
// handler returns.

#include <functional>
#include <string>

namespace lumenfold::gtk {

// From now on, the first broken connection to the display calls `lost` with the display's name
// on the thread that found it (any other such thread waits), and then the process ends with
// status 1. Replaces GDK's handler, which ends the process without a word.
void on_display_loss(std::function<void(const std::string& name)> lost);

} // namespace lumenfold::gtk
