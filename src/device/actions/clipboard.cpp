#include "src/device/actions/clipboard.hpp"

#include "src/device/dispatch_args.hpp"

namespace lumenfold::device {

namespace {
constexpr const char* READ_PREFIX = "Can't read the clipboard: ";
constexpr const char* SET_PREFIX = "Can't set the clipboard: ";
} // namespace

Result<std::unique_ptr<os::OpenClipboard>> open_clipboard(os::Clipboard* clipboard, os::Clock* clock) {
    if (clipboard == nullptr) return fail(std::string(os::clipboard_errors::held));
    std::string error;
    for (int attempt = 1; attempt <= CLIPBOARD_OPEN_ATTEMPTS; ++attempt) {
        auto opened = clipboard->open();
        if (opened) return opened;
        error = std::move(opened.error());
        if (attempt < CLIPBOARD_OPEN_ATTEMPTS && clock != nullptr) clock->sleep_for(CLIPBOARD_RETRY_WAIT);
    }
    return fail(std::move(error));
}

ActionResult action_clipboard_get(os::Clipboard* clipboard, os::Clock* clock, const nlohmann::json&) {
    auto opened = LF_TRY_PREFIXED(READ_PREFIX, open_clipboard(clipboard, clock));
    auto text = opened->read_text();
    opened.reset();
    if (!text) return fail(READ_PREFIX + text.error());
    if (const auto nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
    return nlohmann::json{{"text", std::move(*text)}};
}

ActionResult action_clipboard_set(os::Clipboard* clipboard, os::Clock* clock, const nlohmann::json& args) {
    const std::string text = LF_TRY(require_text(args, "text"));
    auto opened = LF_TRY_PREFIXED(SET_PREFIX, open_clipboard(clipboard, clock));
    auto written = opened->write_text(text);
    opened.reset();
    if (!written) return fail(SET_PREFIX + written.error());
    return nlohmann::json(nullptr);
}

} // namespace lumenfold::device
