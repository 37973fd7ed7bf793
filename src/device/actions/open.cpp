#include "src/device/actions/open.hpp"

#include "src/device/dispatch_args.hpp"

namespace lumenfold::device {

bool is_link_target(std::string_view target) {
    return target.starts_with("http://") || target.starts_with("https://") || target.starts_with("mailto:");
}

ActionResult open_target(shell::App& app, const nlohmann::json& args) {
    const std::string target = LF_TRY(require_text(args, "target"));
    LF_TRY(is_link_target(target) ? app.open_url(target) : app.open_path(target));
    return nlohmann::json(nullptr);
}

} // namespace lumenfold::device
