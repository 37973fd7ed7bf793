#pragma once

#include "platform/os/input.hpp"

#include <memory>
#include <string>

namespace lumenfold::x11 {

// Input synthesis through the XTEST extension on the X display `display_name` (empty: $DISPLAY).
// Each controller opens its own connection. Positions are root-window pixels, which span every
// monitor. A character that the keyboard types on the shifted level of its key is pressed with
// Shift around its key press only (unless the controller already holds Shift); a character that
// the keyboard cannot type travels through a spare key code bound to it for the moment: two to a
// code, one typed without Shift and one with it. While a batch types characters, the keyboard's
// locks, latches, group and others' held modifiers are set aside (see keyboard_state.hpp).
//
// A call answers once the server has its keys; the spare key codes that still carry characters
// go back to empty when the controller closes, once the receiving program has read their keys
// (see key_progress.hpp). A batch whose receiving program stops showing progress fails rather than
// risk a wrong character. Controllers that need codes meanwhile use other ones, take those over, or
// wait for them. A process that dies meanwhile leaves those codes bound to their characters
// until the server ends; they are spare codes that no key of the keyboard sends, and a later run
// reads them as keys of the keyboard map.
std::unique_ptr<os::InputSystem> make_xtest_input(std::string display_name = {});

} // namespace lumenfold::x11
