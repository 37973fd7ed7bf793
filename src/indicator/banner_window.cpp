/*
 * Builds the banner window's fixed options and the script that hands a requester's name to its
 * page; callers create the window and run the script themselves.
 */
#include "src/indicator/banner_window.hpp"

#include "src/indicator/banner_place.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::indicator {

shell::WindowOptions banner_window_options() {
    shell::WindowOptions options;
    options.label = INDICATOR_LABEL;
    options.url = INDICATOR_URL;
    options.title = INDICATOR_TITLE;
    options.inner_size = shell::Size{BANNER_WIDTH, BANNER_HEIGHT};
    options.resizable = false;
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.focus = false;
    options.visible = false;
    return options;
}

std::string requester_script(const std::string& requester) {
    // Preset to a quoted empty string, so a dump that throws, as nlohmann's does on invalid UTF-8,
    // still leaves a valid call argument.
    std::string name = "\"\"";
    try {
        name = nlohmann::json(requester).dump();
    } catch (const nlohmann::json::exception&) {
        // A name the writer refuses is handed over as the empty name.
    }
    return "window.setRequester && window.setRequester(" + name + ")";
}

} // namespace lumenfold::indicator
