#pragma once

#include "platform/linux/x11/spare_code_registry.hpp"
#include "platform/linux/x11/x_display.hpp"
#include "platform/os/input.hpp"

#include <memory>

namespace lumenfold::x11 {

// A controller that plays events through XTEST on its own connection `display`: the pointer as
// it is, keys through the keyboard's own keys where it has them and through spare key codes of
// `registry` (see SpareCodePool) for the characters it lacks, with the keyboard's state set aside
// while it types (see KeyboardState). `xkb_event`: the keyboard extension's event type on
// `display` (-1: none).
std::unique_ptr<os::InputController> make_xtest_controller(DisplayPtr display,
                                                           std::shared_ptr<SpareCodeRegistry> registry, int xkb_event);

} // namespace lumenfold::x11
