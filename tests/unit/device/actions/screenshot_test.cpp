#include "src/device/actions/screenshot.hpp"

#include "platform/text/base64.hpp"
#include "src/device/screens.hpp"
#include "tests/unit/device/actions/test_screens.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace lumenfold::device {
namespace {

using shell::Json;
using testing::TestMonitor;

// The frame size written in a JPEG's SOF0 segment.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return std::nullopt;
        const std::uint8_t marker = jpeg[i + 1];
        const std::size_t length = (std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
        if (marker == 0xC0) {
            const std::uint32_t height = (jpeg[i + 5] << 8) | jpeg[i + 6];
            const std::uint32_t width = (jpeg[i + 7] << 8) | jpeg[i + 8];
            return std::pair{width, height};
        }
        i += 2 + length;
    }
    return std::nullopt;
}

class Screenshot : public ::testing::Test {
protected:
    Device device;
    testing::TestScreens screens;
    ScreenshotBuffers buffers;

    // Two screens, the primary one enumerated second and laid out to the right.
    void two_screens() {
        screens.monitors = {TestMonitor{1, {0, 0, 800, 600}, false}, TestMonitor{2, {800, 0, 1920, 1080}, true}};
    }
    Result<Json> shoot(const Json& args) { return take_screenshot(device, screens, buffers, args); }
    std::vector<ScreenFrame> frames() {
        std::lock_guard lock(device.frames_mutex);
        return device.frames;
    }
};

TEST_F(Screenshot, AnswersTheJpegWithSentAndCapturedSizesInKeyOrder) {
    two_screens();
    auto answer = shoot(Json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump().find(R"({"data":")"), 0u);
    const std::string tail = answer->dump().substr(answer->dump().find("\",") + 2);
    EXPECT_EQ(tail, R"("height":882,"mime":"image/jpeg","screen_height":1080,"screen_width":1920,"width":1568})");
    auto jpeg = text::base64_decode((*answer)["data"].get<std::string>());
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    EXPECT_EQ(jpeg_size(*jpeg), (std::pair<std::uint32_t, std::uint32_t>{1568, 882}));
}

TEST_F(Screenshot, IndexZeroIsThePrimaryScreen) {
    two_screens();
    ASSERT_TRUE(shoot(Json{{"screen", 0}}));
    ASSERT_TRUE(shoot(Json{{"screen", 1}}));
    ASSERT_EQ(screens.captured.size(), 2u);
    EXPECT_EQ(screens.captured[0].x, 800);
    EXPECT_EQ(screens.captured[0].width, 1920u);
    EXPECT_EQ(screens.captured[1].x, 0);
    EXPECT_EQ(screens.captured[1].width, 800u);
}

TEST_F(Screenshot, FailedPrimaryQueriesKeepTheListedOrder) {
    screens.monitors = {TestMonitor{1, {0, 0, 800, 600}, std::nullopt},
                        TestMonitor{2, {800, 0, 1024, 768}, std::nullopt}};
    ASSERT_TRUE(shoot(Json::object()));
    EXPECT_EQ(screens.captured.at(0).x, 0);
}

TEST_F(Screenshot, UnchangedSizeIsSentAsCaptured) {
    screens.monitors = {TestMonitor{1, {0, 0, 1568, 882}, true}};
    auto answer = shoot(Json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["width"], 1568);
    EXPECT_EQ((*answer)["height"], 882);
    EXPECT_EQ(frames().at(0).scale, 1.0);
}

TEST_F(Screenshot, FailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::function<void(testing::TestScreens&)> arrange;
        Json args;
        std::string expected;
    };
    const Case cases[] = {
        {"listing", [](auto& s) { s.list_error = "no display"; }, Json::object(), "no display"},
        {"no_such_screen", [](auto&) {}, Json{{"screen", 2}}, "There is no screen 2; this computer has 2"},
        {"no_screens", [](auto& s) { s.monitors.clear(); }, Json::object(),
         "There is no screen 0; this computer has 0"},
        {"mode", [](auto& s) { s.monitors[1].mode_fails = true; }, Json::object(),
         "Could not capture the screen: mode unreadable"},
        {"capture", [](auto& s) { s.capture_error = "BadMatch"; }, Json::object(),
         "Could not capture the screen: BadMatch"},
    };
    for (const Case& c : cases) {
        screens = {};
        two_screens();
        c.arrange(screens);
        auto answer = shoot(c.args);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error(), c.expected) << c.name;
        EXPECT_TRUE(frames().empty()) << c.name;
    }
}

TEST_F(Screenshot, EachScreenKeepsOneFrameNewestLast) {
    two_screens();
    ASSERT_TRUE(shoot(Json{{"screen", 0}}));
    ASSERT_TRUE(shoot(Json{{"screen", 1}}));
    EXPECT_EQ(frames(), (std::vector<ScreenFrame>{{0, 1920.0 / 1568.0, 1.0, 800, 0}, {1, 1.0, 1.0, 0, 0}}));
    ASSERT_TRUE(shoot(Json{{"screen", 0}}));
    EXPECT_EQ(frames(), (std::vector<ScreenFrame>{{1, 1.0, 1.0, 0, 0}, {0, 1920.0 / 1568.0, 1.0, 800, 0}}));
}

TEST_F(Screenshot, AFailedCaptureKeepsTheEarlierFrame) {
    two_screens();
    ASSERT_TRUE(shoot(Json::object()));
    const auto before = frames();
    screens.capture_error = "gone";
    ASSERT_FALSE(shoot(Json::object()));
    EXPECT_EQ(frames(), before);
}

TEST_F(Screenshot, AnUnreadablePositionAtRecordingGivesOriginZero) {
    screens.monitors = {TestMonitor{1, {300, 200, 640, 480}, true, false, true}};
    ASSERT_TRUE(shoot(Json::object()));
    EXPECT_EQ(frames(), (std::vector<ScreenFrame>{{0, 1.0, 1.0, 0, 0}}));
}

TEST_F(Screenshot, AnUnencodablePictureFailsWithTheEncodersText) {
    screens.monitors = {TestMonitor{1, {0, 0, 100000, 1}, true}};
    auto answer = shoot(Json::object());
    ASSERT_FALSE(answer);
    EXPECT_FALSE(answer.error().empty());
    EXPECT_TRUE(frames().empty());
}

TEST(SortScreens, PutsThePrimaryFirstAndKeepsTheRest) {
    testing::TestScreens screens;
    screens.monitors = {TestMonitor{10, {}, false}, TestMonitor{11, {}, std::nullopt}, TestMonitor{12, {}, true},
                        TestMonitor{13, {}, false}};
    EXPECT_EQ(sort_screens({10, 11, 12, 13}, screens), (std::vector<os::MonitorId>{12, 10, 11, 13}));
    EXPECT_EQ(sort_screens({11}, screens), (std::vector<os::MonitorId>{11}));
    EXPECT_EQ(sort_screens({}, screens), (std::vector<os::MonitorId>{}));
}

} // namespace
} // namespace lumenfold::device
