#pragma once

// The program's built-in pages and the bridge script, compiled in from ui/.

#include "platform/shell/context.hpp"

#include <string_view>

namespace lumenfold::ui {

// The host picker, the banner and the bridge, Brotli-compressed, by their paths on the own origin.
const shell::EmbeddedAssetTable& embedded_assets();

// ui/bridge.js, with its placeholder.
std::string_view bridge_script();

} // namespace lumenfold::ui
