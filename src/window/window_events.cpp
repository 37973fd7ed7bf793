#include "src/window/window_events.hpp"

#include "src/window/quitting.hpp"

namespace lumenfold::window {

void on_main_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
    if (quitting_of(app).QUITTING.load()) return;
    if (event.prevent_close) event.prevent_close();
    (void)window.hide();
}

} // namespace lumenfold::window
