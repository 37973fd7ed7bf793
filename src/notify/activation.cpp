#include "src/notify/activation.hpp"

#include "platform/text/json_write.hpp"
#include "src/window/main_window.hpp"

namespace lumenfold::notify {

std::string navigate_script(const std::string& path) {
    // Invalid UTF-8 becomes U+FFFD instead of a throw: the page still gets a string.
    const std::string literal = text::json_string(path);
    return "window.lumenfoldDesktopNavigate && window.lumenfoldDesktopNavigate(" + literal + ")";
}

void on_toast_activated(shell::App& app, ActivationSlot& slot) {
    const auto activation = slot.take();
    if (!activation) return;
    window::show_main_window(app);
    if (!activation->path) return;
    if (auto main = app.window(window::MAIN_LABEL)) (void)main->eval(navigate_script(*activation->path));
}

} // namespace lumenfold::notify
