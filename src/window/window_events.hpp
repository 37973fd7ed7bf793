#pragma once

#include "platform/shell/app.hpp"
#include "platform/shell/window.hpp"

namespace lumenfold::window {

// Closing the main window only hides it, until the user has chosen Quit.
void on_main_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);

} // namespace lumenfold::window
