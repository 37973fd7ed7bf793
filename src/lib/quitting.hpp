#pragma once

#include <atomic>

namespace lumenfold::lib {

// Set once, by the tray's Quit, right before the exit with code 0; never cleared.
inline std::atomic<bool> QUITTING{false};

} // namespace lumenfold::lib
