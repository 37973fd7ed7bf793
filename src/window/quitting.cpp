#include "src/window/quitting.hpp"

namespace lumenfold::window {

void quit(shell::App& app) {
    quitting_of(app).QUITTING.store(true);
    app.exit(0);
}

} // namespace lumenfold::window
