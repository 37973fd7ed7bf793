#include "src/lib/context.hpp"

#include "platform/shell/scripts.hpp"
#include "ui/assets.hpp"

#include <gtest/gtest.h>

namespace lumenfold::lib {
namespace {

TEST(AppContext, CarriesTheIdentityThePagesTheIconAndFourPageApiScripts) {
    const auto context = build_app_context("linux").value();
    EXPECT_EQ(context.config.product_name, "Lumenfold");
    EXPECT_EQ(context.config.version, "0.1.0");
    EXPECT_EQ(context.config.identifier, "com.corvantis.lumenfold");
    EXPECT_EQ(context.package.name, "Lumenfold");
    EXPECT_EQ(context.package.version, (shell::SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(context.assets, &ui::embedded_assets());
    ASSERT_TRUE(context.default_window_icon) << context.default_window_icon_error.value_or("");
    EXPECT_EQ(context.default_window_icon->width, 128u);
    EXPECT_EQ(context.default_window_icon->height, 128u);
    EXPECT_EQ(context.default_window_icon->pixels.size(), 128u * 128u * 4u);
    ASSERT_EQ(context.page_api_scripts.size(), 4u);
    EXPECT_EQ(context.page_api_scripts[0], shell::page_api_script());
    // The feature scripts must do nothing on a page without the shell's page API.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_NE(context.page_api_scripts[i].find("var api = window.__LUMENFOLD__;\n  if (!api"), std::string::npos);
    ASSERT_NE(context.registry, nullptr);
    // The program's own commands are checked like the shell's, and its capabilities hold.
    EXPECT_TRUE(context.registry->has_app_manifest);
    EXPECT_TRUE(context.registry->granted_commands.contains("get_hosts"));
    EXPECT_TRUE(context.registry->granted_commands.contains("device_stop"));
}

// Pages, files on disk and log readers know these names; the shell takes each from here.
TEST(AppContext, NamesTheShellsPartsAsPagesFilesAndLogsKnowThem) {
    const auto context = build_app_context("linux").value();
    const shell::ShellNames& names = context.names;
    EXPECT_EQ(shell::own_origin(names), "lumenfold://app");
    EXPECT_EQ(shell::page_global(names), "__LUMENFOLD__");
    EXPECT_EQ(shell::page_global(names, "AUTOSTART"), "__LUMENFOLD_AUTOSTART__");
    EXPECT_EQ(names.script_world, "lumenfold");
    EXPECT_EQ(names.event_function, "__lumenfoldEvent");
    EXPECT_EQ(names.log_file, "Lumenfold.log");
    EXPECT_EQ(names.log_target, "lumenfold_shell");
    // Each feature script defines its object once, under its page global.
    const char* features[] = {"AUTOSTART", "LOG", "OPENER"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& script = context.page_api_scripts[i + 1];
        const std::string self = "__LUMENFOLD_" + std::string(features[i]) + "__";
        EXPECT_NE(script.find("if (!api || window." + self + ") return;"), std::string::npos) << script;
        EXPECT_NE(script.find("Object.defineProperty(window, \"" + self + "\", "), std::string::npos) << script;
        EXPECT_EQ(script.find("{api}"), std::string::npos) << script;
        EXPECT_EQ(script.find("{self}"), std::string::npos) << script;
    }
}

} // namespace
} // namespace lumenfold::lib
