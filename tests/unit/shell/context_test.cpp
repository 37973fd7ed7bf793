#include "platform/shell/context.hpp"
#include "platform/shell/scripts.hpp"

#include <gtest/gtest.h>

namespace lumenfold::shell {
namespace {

TEST(AppContext, CarriesTheIdentityAndFourPageApiScripts) {
    const auto context = build_app_context(embedded_assets()).value();
    EXPECT_EQ(context.config.product_name, "Lumenfold");
    EXPECT_EQ(context.config.version, "0.1.0");
    EXPECT_EQ(context.config.identifier, "com.corvantis.lumenfold");
    EXPECT_EQ(context.config.frontend_dist, "../ui");
    EXPECT_TRUE(context.config.with_global_api);
    EXPECT_FALSE(context.config.freeze_prototype);
    EXPECT_FALSE(context.config.csp);
    EXPECT_EQ(context.config.capabilities, (std::vector<std::string>{"picker", "indicator"}));
    EXPECT_EQ(context.package.name, "Lumenfold");
    EXPECT_EQ(context.package.version, (SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(context.package.version.to_string(), "0.1.0");
    EXPECT_EQ(context.package.authors, "Corvantis");
    EXPECT_EQ(context.package.description, "Drive your Claude Code sessions from any device.");
    EXPECT_EQ(context.package.crate_name, "lumenfold");
    EXPECT_EQ(context.assets, &embedded_assets());
    ASSERT_EQ(context.page_api_scripts.size(), 4u);
    EXPECT_EQ(context.page_api_scripts[0], page_api_script());
    // The feature scripts must do nothing on a page without the shell's page API.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_NE(context.page_api_scripts[i].find("var api = window.__LUMENFOLD__;\n  if (!api"), std::string::npos);
    EXPECT_NE(context.registry, nullptr);
}

struct SemVerCase {
    const char* text;
    bool ok;
    SemVer version;
};

class SemVerParse : public ::testing::TestWithParam<SemVerCase> {};

TEST_P(SemVerParse, ReadsAndWritesBack) {
    const auto& c = GetParam();
    auto parsed = SemVer::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) return;
    EXPECT_EQ(*parsed, c.version);
    EXPECT_EQ(parsed->to_string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SemVerParse,
    ::testing::Values(SemVerCase{"0.1.0", true, {0, 1, 0, "", ""}}, SemVerCase{"10.20.30", true, {10, 20, 30, "", ""}},
                      SemVerCase{"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
                      SemVerCase{"1.0.0+build.5", true, {1, 0, 0, "", "build.5"}},
                      SemVerCase{"1.0.0-rc-1+001", true, {1, 0, 0, "rc-1", "001"}},
                      SemVerCase{"", false, {}}, SemVerCase{"1.0", false, {}}, SemVerCase{"01.0.0", false, {}},
                      SemVerCase{"1.0.0-", false, {}}, SemVerCase{"1.0.0-01", false, {}},
                      SemVerCase{"1.0.0+", false, {}}, SemVerCase{"1.0.0 ", false, {}},
                      SemVerCase{"v1.0.0", false, {}}, SemVerCase{"1.0.0-a..b", false, {}},
                      SemVerCase{"99999999999999999999.0.0", false, {}}));

TEST(IconBitmap, TakesAlphaFromTheMaskWhenNoPixelHasAny) {
    // Two pixels, blue-green-red-unused; the mask is clear (0) over the first only.
    const std::vector<std::uint8_t> colour{1, 2, 3, 0, 4, 5, 6, 0};
    const std::vector<std::uint8_t> mask{0, 0, 0, 0, 255, 255, 255, 0};
    EXPECT_EQ(icon_bitmap_to_rgba(colour, mask), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST(IconBitmap, KeepsItsOwnAlphaAndIgnoresTheMask) {
    const std::vector<std::uint8_t> colour{1, 2, 3, 0, 4, 5, 6, 128};
    const std::vector<std::uint8_t> mask{0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(icon_bitmap_to_rgba(colour, mask), (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 128}));
}

TEST(IconBitmap, AppliesTheMaskOnlyWhereBothHavePixels) {
    const std::vector<std::uint8_t> colour{1, 2, 3, 0, 4, 5, 6, 0};
    const std::vector<std::uint8_t> short_mask{0, 0, 0, 0};
    EXPECT_EQ(icon_bitmap_to_rgba(colour, short_mask), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

} // namespace
} // namespace lumenfold::shell
