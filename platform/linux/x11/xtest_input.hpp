#pragma once

#include "platform/os/input.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace lumenfold::x11 {

// How long a spare key code keeps a character's keysym after its key events were sent. Clients
// look key codes up in the keyboard mapping when they handle an event, not when it was sent, so a
// mapping restored too early turns the character into nothing; 40 ms covered every client we
// measured with a wide margin, and is paid once per batch.
inline constexpr std::chrono::milliseconds spare_code_hold{200};

// Input synthesis through the XTEST extension on the X display `display_name` (empty: $DISPLAY).
// Each controller opens its own connection. Positions are root-window pixels, which span every
// monitor. A character that the keyboard types on the shifted level of its key is pressed with
// Shift around its key press only (unless the controller already holds Shift); a character that
// the keyboard cannot type travels through a spare key code bound to it for the moment.
std::unique_ptr<os::InputSystem> make_xtest_input(std::string display_name = {});

} // namespace lumenfold::x11
