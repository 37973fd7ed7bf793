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

} // namespace
} // namespace lumenfold::lib
