#include "platform/shell/context.hpp"

#include "platform/shell/acl/registry.hpp"
#include "platform/shell/feature_scripts.hpp"
#include "platform/shell/scripts.hpp"
#include "platform/image/png.hpp"
#include "icons/icons.hpp"

namespace lumenfold::shell {

Result<AppContext> build_app_context(const EmbeddedAssetTable& assets) {
    AppContext context;
    context.config.product_name = "Lumenfold";
    context.config.version = "0.1.0";
    context.config.identifier = "com.corvantis.lumenfold";
    context.config.frontend_dist = "../ui";
    context.config.with_global_api = true;
    context.config.freeze_prototype = false;
    context.config.csp = std::nullopt;
    context.config.capabilities = {"picker", "indicator"};

    context.package.name = context.config.product_name;
    // The version is a constant of this program; it always parses.
    context.package.version = SemVer::parse(context.config.version).value_or(SemVer{0, 1, 0, {}, {}});
    context.package.authors = "Corvantis";
    context.package.description = "Drive your Claude Code sessions from any device.";
    context.package.crate_name = "lumenfold";

    if (auto icon = image::decode_png(icons::window_icon_png())) {
        context.default_window_icon = RgbaImage{icon->width, icon->height, std::move(icon->rgba)};
    } else {
        context.default_window_icon_error =
            "failed to load the default window icon from the application icon resource: " + icon.error();
    }
    context.assets = &assets;
    if (context.config.with_global_api) {
        context.page_api_scripts = {std::string(page_api_script()), std::string(autostart_page_api_script()),
                                    std::string(log_page_api_script()), std::string(opener_page_api_script())};
    }
    auto registry = acl::load_builtin_registry();
    if (!registry) return fail("the built-in permission registry is invalid: " + registry.error());
    context.registry = std::move(*registry);
    return context;
}

} // namespace lumenfold::shell
