#include "src/device/map_to_screen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;

class MapToScreen : public testing::Test {
protected:
    void record(ScreenFrame frame) {
        std::lock_guard lock(device.frames_mutex);
        device.frames.push_back(frame);
    }
    Device device;
};

TEST_F(MapToScreen, WithoutAFrameAsksForAScreenshot) {
    auto point = map_to_screen(device, Json::object(), 1, 1);
    ASSERT_FALSE(point);
    EXPECT_EQ(point.error(), "Take a screenshot first, so coordinates can be matched to the screen");
}

TEST_F(MapToScreen, ScalesOffsetsAndRoundsHalvesAwayFromZero) {
    record({.index = 0, .scale = 2.0, .divisor = 1.0, .origin_x = -1920, .origin_y = 0});
    // 10.25 * 2 - 1920 = -1899.5, which rounds away from zero.
    EXPECT_EQ(map_to_screen(device, Json::object(), 10.25, 0.25), (DesktopPoint{-1900, 1}));
    EXPECT_EQ(map_to_screen(device, Json::object(), 1e300, -1e300),
              (DesktopPoint{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}));
    EXPECT_EQ(map_to_screen(device, Json::object(), std::nan(""), 0), (DesktopPoint{0, 0}));
}

TEST_F(MapToScreen, ScreenArgumentPicksTheFrame) {
    record({.index = 0, .scale = 1.0, .divisor = 1.0, .origin_x = 0, .origin_y = 0});
    record({.index = 1, .scale = 1.0, .divisor = 1.0, .origin_x = 1000, .origin_y = 500});
    const struct {
        Json screen;
        DesktopPoint expected;
    } cases[] = {
        {Json(1), {1010, 510}}, {Json(1u), {1010, 510}}, {Json(1.0), {10, 10}}, // a float is no screen index
        {Json(-1), {10, 10}},   {Json("1"), {10, 10}},   {Json(nullptr), {10, 10}},
    };
    for (const auto& c : cases) {
        auto point = map_to_screen(device, Json{{"screen", c.screen}}, 10, 10);
        ASSERT_TRUE(point) << c.screen.dump();
        EXPECT_EQ(*point, c.expected) << c.screen.dump();
    }
    EXPECT_FALSE(map_to_screen(device, Json{{"screen", 2}}, 10, 10));
}

TEST_F(MapToScreen, TheFirstFrameOfAnIndexDecides) {
    record({.index = 0, .scale = 1.0, .divisor = 1.0, .origin_x = 5, .origin_y = 0});
    record({.index = 0, .scale = 1.0, .divisor = 1.0, .origin_x = 99, .origin_y = 0});
    EXPECT_EQ(map_to_screen(device, Json::object(), 0, 0), (DesktopPoint{5, 0}));
}

TEST(RoundToI32, Bounds) {
    EXPECT_EQ(round_to_i32(2.5), 3);
    EXPECT_EQ(round_to_i32(-2.5), -3);
    EXPECT_EQ(round_to_i32(2.4999), 2);
    EXPECT_EQ(round_to_i32(2147483647.4), 2147483647);
    EXPECT_EQ(round_to_i32(-2147483648.4), -2147483647 - 1);
    EXPECT_EQ(round_to_i32(std::numeric_limits<double>::infinity()), 2147483647);
}

} // namespace
} // namespace lumenfold::device
