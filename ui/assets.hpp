#pragma once

// The program's built-in pages and the bridge script, compiled in from ui/.

#include "platform/shell/context.hpp"
#include "platform/shell/window.hpp"

#include <string_view>

namespace lumenfold::ui {

// The host picker, the banner and the bridge, Brotli-compressed, by their paths on the own origin.
const shell::EmbeddedAssetTable& embedded_assets();

// The host picker's background (its --navy), which the main window shows before a page draws.
inline constexpr shell::Rgb PICKER_BACKGROUND{0x0e, 0x1b, 0x2c};

// ui/bridge.js, with its placeholder.
std::string_view bridge_script();

} // namespace lumenfold::ui
