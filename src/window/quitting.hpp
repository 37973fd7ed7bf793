#pragma once

// Whether the user chose Quit. It lives with the main window, whose close it turns from hiding
// into ending, where the tray, the start-up code and the helper's reader can all reach it.

#include "platform/shell/app.hpp"

#include <atomic>

namespace lumenfold::window {

// Managed state of the application: set once, by the tray's Quit (or an end of the session)
// right before the exit with code 0; never cleared.
struct Quitting {
    std::atomic<bool> QUITTING{false};
};

// The application's Quitting, made on first use.
inline Quitting& quitting_of(shell::App& app) { return app.get_or_make_state<Quitting>(); }

// Sets QUITTING and asks the application to exit with code 0.
void quit(shell::App& app);

} // namespace lumenfold::window
