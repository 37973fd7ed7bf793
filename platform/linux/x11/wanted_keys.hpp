#pragma once

#include "platform/linux/x11/xlib.hpp"
#include "platform/os/input.hpp"
#include "platform/result.hpp"

#include <span>
#include <vector>

namespace lumenfold::x11 {

// One key event of a batch as X sees it: the keysym to press or release.
struct WantedKey {
    KeySym keysym = NoSymbol;
    bool down = true;
};

// The keysyms of a batch's events. A character beyond U+FFFF that comes as the clicks of its two
// UTF-16 surrogates becomes one click of the character. Fails on a null character and on a code
// point that is no character.
Result<std::vector<WantedKey>> wanted_keys(std::span<const os::KeyEvent> events);

} // namespace lumenfold::x11
