#include "src/device/dispatch.hpp"

#include "tests/unit/device/app_fixture.hpp"

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;

class Dispatch : public testing::AppFixture {};

TEST_F(Dispatch, UnknownNamesAreRefusedAsTheyCame) {
    for (const char* name : {"Screenshot", "KEY", "", "type ", "scroll\n"}) {
        auto result = dispatch_action(*app, name, Json::object());
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), std::string("Unknown action ") + name);
    }
    EXPECT_EQ(recording.log.opened, 0);
}

TEST_F(Dispatch, InputActionsReachTheInputFacility) {
    ASSERT_TRUE(dispatch_action(*app, "type", Json{{"text", "hi"}}));
    ASSERT_TRUE(dispatch_action(*app, "key", Json{{"keys", "esc"}}));
    EXPECT_EQ(recording.log.ops, (std::vector<std::string>{"open", "send +U+0068 -U+0068 +U+0069 -U+0069", "close",
                                                           "open", "key click Escape", "close"}));
    EXPECT_EQ(dispatch_action(*app, "move", Json{{"x", 1}, {"y", 1}}).error(),
              "Take a screenshot first, so coordinates can be matched to the screen");
}

TEST_F(Dispatch, DragWaitsOnTheApplicationClock) {
    {
        std::lock_guard lock(device->frames_mutex);
        device->frames.push_back({});
    }
    ASSERT_TRUE(dispatch_action(*app, "drag", Json{{"from_x", 0}, {"from_y", 0}, {"to_x", 9}, {"to_y", 9}}));
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(12, std::chrono::milliseconds(12)));
}

} // namespace
} // namespace lumenfold::device
