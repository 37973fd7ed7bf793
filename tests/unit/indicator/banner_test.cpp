/*
 * Checks the indicator banner's placement arithmetic, its float-to-int conversion, the options its
 * window is built with, and the script that passes the requester's name to the page. The position
 * cases fit this rule: centre the 420-wide banner horizontally on the monitor, scale to physical
 * pixels, truncate, and drop it 12 logical pixels from the monitor's top.
 */
#include "src/indicator/banner_place.hpp"
#include "src/indicator/banner_window.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lumenfold::indicator {
namespace {

TEST(BannerPosition, CentredTwelveLogicalPixelsBelowTheTop) {
    // Worked case: 2560 wide at scale 1.25 gives 2560/2 − 420×1.25/2 = 1280 − 262.5 = 1017.5,
    // truncated to 1017, and y = 12×1.25 = 15. A monitor at x = −1920 shifts 750 to −1170.
    const struct {
        shell::Monitor monitor;
        PhysicalPoint at;
    } cases[] = {
        {{0, 0, 1920, 1080, 1.0}, {750, 12}},
        {{0, 0, 2560, 1440, 1.25}, {1017, 15}}, // 1017.5: the half pixel dropped
        {{0, 0, 2560, 1440, 1.5}, {965, 18}},
        {{-1920, 200, 1920, 1080, 1.0}, {-1170, 212}},
        {{0, 0, 300, 200, 1.0}, {-60, 12}}, // narrower than the banner: toward zero
        {{0, 0, 1920, 1080, std::nan("")}, {0, 0}},
        {{2147483000, 0, 4000, 100, 1.0}, {2147483647, 12}},
    };
    // The cases have no names, so the width and scale are streamed to identify a failing one.
    for (const auto& c : cases) {
        EXPECT_EQ(banner_position(c.monitor), c.at) << c.monitor.width << "@" << c.monitor.scale;
    }
}

// Truncation goes toward zero, out-of-range values clamp to the int32 limits, and NaN becomes 0.
// The NaN and huge-origin position cases above depend on this.
TEST(TruncateToI32, TowardZeroWithBounds) {
    EXPECT_EQ(truncate_to_i32(-60.9), -60);
    EXPECT_EQ(truncate_to_i32(1e12), 2147483647);
    EXPECT_EQ(truncate_to_i32(-1e12), -2147483647 - 1);
    EXPECT_EQ(truncate_to_i32(std::nan("")), 0);
}

TEST(BannerWindow, SettingsOfTheBanner) {
    const auto options = banner_window_options();
    EXPECT_EQ(options.label, "indicator");
    EXPECT_EQ(options.url, "lumenfold://app/indicator.html");
    EXPECT_EQ(options.title, "Claude is using this computer");
    EXPECT_EQ(options.inner_size.width, 420);
    EXPECT_EQ(options.inner_size.height, 58);
    EXPECT_FALSE(options.resizable);
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.always_on_top);
    EXPECT_TRUE(options.skip_taskbar);
    EXPECT_FALSE(options.focus);
    EXPECT_FALSE(options.visible);
}

// The guard before the call means nothing runs when the page has not defined setRequester. Quotes
// and backslashes in the name are escaped as in a JSON string.
TEST(RequesterScript, HandsTheNameOverAsAJsonString) {
    EXPECT_EQ(requester_script("Ann"), "window.setRequester && window.setRequester(\"Ann\")");
    EXPECT_EQ(requester_script(""), "window.setRequester && window.setRequester(\"\")");
    EXPECT_EQ(requester_script("a\"b\\c</script>"),
              "window.setRequester && window.setRequester(\"a\\\"b\\\\c</script>\")");
    // Bytes the writer refuses are handed over as the empty name.
    EXPECT_EQ(requester_script("\xff"), "window.setRequester && window.setRequester(\"\")");
}

} // namespace
} // namespace lumenfold::indicator
