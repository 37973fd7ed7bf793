#pragma once

// The banner window's settings and the script that hands it the requester's name.

#include "platform/shell/window.hpp"

#include <string>

namespace lumenfold::indicator {

inline constexpr const char* INDICATOR_LABEL = "indicator";
inline constexpr const char* INDICATOR_URL = "lumenfold://app/indicator.html";
inline constexpr const char* INDICATOR_TITLE = "Claude is using this computer";

// A 420 x 58 window without frame, on top of all others, out of the taskbar, never focused and
// built hidden.
shell::WindowOptions banner_window_options();

// "window.setRequester && window.setRequester(<name as a JSON string>)".
std::string requester_script(const std::string& requester);

} // namespace lumenfold::indicator
