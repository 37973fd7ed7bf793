#include "src/window/main_window.hpp"

#include "src/bridge/bridge.hpp"
#include "src/window/window_events.hpp"
#include "ui/assets.hpp"

namespace lumenfold::window {

Result<std::shared_ptr<shell::Window>> build_main_window(shell::App& app, const std::optional<std::string>& host,
                                                         bool visible) {
    shell::WindowOptions options;
    options.label = MAIN_LABEL;
    options.url = host ? *host : std::string(PICKER_URL);
    options.title = "Lumenfold";
    const auto payload = bridge::bridge_payload(app.backend().platform(), app.context().package.version.to_string());
    options.init_scripts.push_back(bridge::bridge_script(ui::bridge_script(), payload));
    options.inner_size = {1180, 820};
    options.min_inner_size = shell::Size{380, 520};
    options.center = true;
    options.visible = visible;
    options.background = ui::PICKER_BACKGROUND;

    auto window = LF_TRY(app.create_window(options));
    std::weak_ptr<shell::Window> weak = window;
    window->on_event([&app, weak](const shell::WindowEvent& event) {
        if (auto w = weak.lock()) on_main_window_event(app, *w, event);
    });
    return window;
}

Status open_in_main_window(shell::App& app, const std::string& url) {
    auto window = app.window(MAIN_LABEL);
    if (!window) {
        LF_TRY(build_main_window(app, url, true));
        return {};
    }
    LF_TRY(window->navigate(url));
    show_main_window(app);
    return {};
}

void show_main_window(shell::App& app) {
    auto window = app.window(MAIN_LABEL);
    if (!window) return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

} // namespace lumenfold::window
