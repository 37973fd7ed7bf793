#include "src/device/actions/screenshot.hpp"
#include "src/device/map_to_screen.hpp"

#include <gtest/gtest.h>

namespace lumenfold::device {
namespace {

TEST(SentSize, ScalesTheLongerSideTo1568) {
    struct Case {
        std::uint32_t width, height, sent_width, sent_height;
    };
    const Case cases[] = {
        {1568, 882, 1568, 882},  {1569, 900, 1568, 899},
        {1920, 1080, 1568, 882}, {2560, 1440, 1568, 882},
        {3840, 2160, 1568, 882}, {1080, 1920, 882, 1568},
        {5120, 1440, 1568, 441}, {1600, 1225, 1568, 1201},
        {800, 600, 800, 600},    {1, 1, 1, 1},
        {100000, 1, 1568, 0},
    };
    for (const Case& c : cases) {
        const SentSize sent = sent_size(c.width, c.height);
        EXPECT_EQ(sent.width, c.sent_width) << c.width << "x" << c.height;
        EXPECT_EQ(sent.height, c.sent_height) << c.width << "x" << c.height;
    }
}

TEST(SentSize, ScaleIsOneUpTo1568AndTheRatioFrom1569) {
    EXPECT_EQ(screenshot_scale(1568, 882), 1.0);
    EXPECT_EQ(screenshot_scale(882, 1568), 1.0);
    EXPECT_EQ(screenshot_scale(1569, 900), 1569.0 / 1568.0);
    EXPECT_EQ(screenshot_scale(1080, 3840), 3840.0 / 1568.0);
}

TEST(SentSide, RoundsHalvesAwayFromZeroAndLimitsTo32Bits) {
    EXPECT_EQ(sent_side(3, 2.0), 2u); // 1.5
    EXPECT_EQ(sent_side(5, 2.0), 3u); // 2.5, not to even
    EXPECT_EQ(sent_side(0, 2.0), 0u);
    EXPECT_EQ(sent_side(4'294'967'295u, 0.5), 4'294'967'295u);
}

TEST(ScreenshotIndex, OnlyANonNegativeJsonIntegerCounts) {
    using shell::Json;
    struct Case {
        Json args;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {Json::parse(R"({"screen":1})"), 1},
        {Json::parse(R"({"screen":0})"), 0},
        {Json::parse(R"({"screen":18446744073709551615})"), 18446744073709551615ull},
        {Json{{"screen", 2}}, 2}, // a signed integer made in code
        {Json::parse(R"({})"), 0},
        {Json::parse(R"({"screen":null})"), 0},
        {Json::parse(R"({"screen":-1})"), 0},
        {Json::parse(R"({"screen":1.5})"), 0},
        {Json::parse(R"({"screen":1.0})"), 0},
        {Json::parse(R"({"screen":1e0})"), 0},
        {Json::parse(R"({"screen":18446744073709551616})"), 0},
        {Json::parse(R"({"screen":"1"})"), 0},
        {Json::parse(R"({"screen":true})"), 0},
        {Json::parse(R"([1])"), 0},
        {Json(nullptr), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(screen_argument(c.args), c.expected) << c.args.dump();
}

} // namespace
} // namespace lumenfold::device
