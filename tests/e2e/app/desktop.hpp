#pragma once

// The virtual desktop on which the end-to-end tests start the application: its own X server, left
// out of this process's DISPLAY so that only the application draws on it.

#include "tests/fixtures/xvfb.hpp"

namespace lumenfold::testing {

inline Result<std::unique_ptr<Xvfb>> start_desktop() {
    XvfbOptions options;
    options.width = 1600;
    options.height = 1000;
    options.set_display = false;
    return Xvfb::start(options);
}

} // namespace lumenfold::testing
