#include "src/device/action_open.hpp"

#include "src/device/dispatch_args.hpp"

namespace lumenfold::device {

bool is_link_target(std::string_view target) {
    return target.starts_with("http://") || target.starts_with("https://") || target.starts_with("mailto:");
}

ActionResult open_target(shell::App& app, const nlohmann::json& args) {
    auto target = require_text(args, "target");
    if (!target) return fail(target.error());
    const Status opened = is_link_target(*target) ? app.open_url(*target) : app.open_path(*target);
    if (!opened) return fail(opened.error());
    return nlohmann::json(nullptr);
}

} // namespace lumenfold::device
