#include "src/window/window_events.hpp"

#include "src/lib/quitting.hpp"

namespace lumenfold::window {

void on_main_window_event(shell::Window& window, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
    if (lib::QUITTING.load()) return;
    if (event.prevent_close) event.prevent_close();
    (void)window.hide();
}

} // namespace lumenfold::window
