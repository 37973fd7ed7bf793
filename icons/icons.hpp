#pragma once

// Pictures compiled into the program from icons/.

#include <cstdint>
#include <span>

namespace lumenfold::icons {

// The tray icon: a 32 x 32 PNG with 8-bit RGBA pixels (icons/tray.png), as stored.
std::span<const std::uint8_t> tray_icon_png();

// The application icon at 128 x 128 (icons/128x128.png), as stored: every window's default icon.
std::span<const std::uint8_t> window_icon_png();

} // namespace lumenfold::icons
