/*
 * Fills in the application context the shell runs with. It sets the fixed identity and version,
 * the window icon decoded from an embedded PNG, the embedded page assets, the shell names, the
 * page API scripts and the permission registry. Only a registry that fails to load fails the
 * build.
 */
#include "src/lib/context.hpp"

#include "icons/icons.hpp"
#include "platform/image/png.hpp"
#include "platform/shell/feature_scripts.hpp"
#include "platform/shell/scripts.hpp"
#include "ui/assets.hpp"

namespace lumenfold::lib {

shell::ShellNames shell_names() {
    shell::ShellNames names;
    names.scheme = "lumenfold";
    names.page_prefix = "__LUMENFOLD";
    names.script_world = "lumenfold";
    names.event_function = "__lumenfoldEvent";
    names.logger = "lumenfold";
    names.log_file = "Lumenfold.log";
    names.log_target = "lumenfold_shell";
    return names;
}

Result<shell::AppContext> build_app_context(std::string_view platform) {
    shell::AppContext context;
    context.config.product_name = "Lumenfold";
    context.config.version = "0.1.0";
    context.config.identifier = "com.corvantis.lumenfold";

    context.package.name = context.config.product_name;
    // The version is a constant of this program; it always parses.
    context.package.version = shell::SemVer::parse(context.config.version).value_or(shell::SemVer{0, 1, 0, {}, {}});

    if (auto icon = image::decode_png(icons::window_icon_png())) {
        context.default_window_icon = shell::RgbaImage{icon->width, icon->height, std::move(icon->rgba)};
    } else {
        // A broken icon does not stop the build; its error text travels with the context in place
        // of the icon.
        context.default_window_icon_error =
            "failed to load the default window icon from the application icon resource: " + icon.error();
    }
    context.assets = &ui::embedded_assets();
    context.names = shell_names();
    // The feature scripts are built from context.names, so the names must be set before this line.
    context.page_api_scripts = {std::string(shell::page_api_script()), shell::autostart_page_api_script(context.names),
                                shell::log_page_api_script(context.names),
                                shell::opener_page_api_script(context.names)};
    // Loaded last, so every earlier field is already set when this can still fail the whole
    // context.
    auto registry = load_builtin_registry(platform);
    if (!registry) return fail("the built-in permission registry is invalid: " + registry.error());
    context.registry = std::move(*registry);
    return context;
}

} // namespace lumenfold::lib
