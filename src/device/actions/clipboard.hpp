#pragma once

// The clipboard actions: clipboard_get answers the clipboard's text, clipboard_set replaces it.
// Each holds the clipboard open only between its open and its close.

#include "platform/os/clipboard.hpp"
#include "platform/os/system.hpp"
#include "src/device/dispatch_args.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace lumenfold::device {

inline constexpr int CLIPBOARD_OPEN_ATTEMPTS = 6;
inline constexpr std::chrono::milliseconds CLIPBOARD_RETRY_WAIT{5};

// Opens the clipboard: up to six attempts, 5 ms apart; all failed answers the `held` text.
Result<std::unique_ptr<os::OpenClipboard>> open_clipboard(os::Clipboard* clipboard, os::Clock* clock);

// Answers {text}: the clipboard's text up to its first NUL.
ActionResult action_clipboard_get(os::Clipboard* clipboard, os::Clock* clock, const nlohmann::json& args);
ActionResult action_clipboard_set(os::Clipboard* clipboard, os::Clock* clock, const nlohmann::json& args);

} // namespace lumenfold::device
