#include "src/device/actions/input.hpp"

#include "tests/unit/device/recording_input.hpp"

#include <gtest/gtest.h>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
using Ops = std::vector<std::string>;

class InputActions : public ::testing::Test {
protected:
    InputActions() { clock.log = &input.log; }

    void record_frame(ScreenFrame frame) {
        std::lock_guard lock(device.frames_mutex);
        device.frames.push_back(frame);
    }
    void with_screen() { record_frame({.index = 0, .scale = 1.0, .divisor = 1.0, .origin_x = 0, .origin_y = 0}); }
    InputEnv env() { return InputEnv{device, &input, &clock}; }
    const Ops& ops() const { return input.log.ops; }

    Device device;
    testing::RecordingInput input;
    testing::WaitCountingClock clock;
};

TEST_F(InputActions, KeyHoldsModifiersAroundTheClick) {
    auto result = action_key(env(), Json{{"keys", "ctrl+shift+t"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(ops(), (Ops{"open", "key press Control", "key press Shift", "key click U+0074", "key release Shift",
                          "key release Control", "close"}));
}

TEST_F(InputActions, KeyReleasesModifiersEvenWhenTheClickFails) {
    input.log.fail_on = "key click U+0063";
    auto result = action_key(env(), Json{{"keys", "ctrl+c"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "refused: key click U+0063");
    EXPECT_EQ(ops(), (Ops{"open", "key press Control", "key click U+0063", "key release Control", "close"}));
}

TEST_F(InputActions, KeyStopsAtAFailedPress) {
    input.log.fail_on = "key press Shift";
    auto result = action_key(env(), Json{{"keys", "ctrl+shift+x"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "refused: key press Shift");
    // The controller's close releases Control.
    EXPECT_EQ(ops(), (Ops{"open", "key press Control", "key press Shift", "close"}));
}

TEST_F(InputActions, BadKeysSendNothing) {
    EXPECT_EQ(action_key(env(), Json{{"keys", "ctrl+f13"}}).error(), "Unknown key \"f13\"");
    EXPECT_EQ(action_key(env(), Json{{"keys", "a+b"}}).error(), "Unknown modifier \"a\"");
    EXPECT_EQ(input.log.opened, 0);
}

TEST_F(InputActions, OpenFailureNamesTheFacility) {
    input.log.open_error = "no display";
    with_screen();
    const Json point{{"x", 1}, {"y", 2}};
    for (auto action : {action_move, action_click}) {
        EXPECT_EQ(action(env(), point).error(), "Can't control the mouse and keyboard: no display");
    }
    EXPECT_EQ(action_scroll(env(), Json::object()).error(), "Can't control the mouse and keyboard: no display");
    EXPECT_EQ(action_type(env(), Json{{"text", "a"}}).error(), "Can't control the mouse and keyboard: no display");
}

TEST_F(InputActions, RequiredNumbersComeBeforeTheScreenshotCheck) {
    // No frame is recorded: a missing x still names x.
    EXPECT_EQ(action_click(env(), Json{{"y", 3}}).error(), "x is required");
    EXPECT_EQ(action_click(env(), Json{{"x", "3"}, {"y", 3}}).error(), "x is required");
    EXPECT_EQ(action_move(env(), Json{{"x", 3}}).error(), "y is required");
    EXPECT_EQ(action_click(env(), Json{{"x", 3}, {"y", 3}}).error(),
              "Take a screenshot first, so coordinates can be matched to the screen");
    EXPECT_EQ(action_drag(env(), Json{{"from_x", 1}, {"from_y", 1}, {"to_x", 1}}).error(),
              "Take a screenshot first, so coordinates can be matched to the screen");
    with_screen();
    EXPECT_EQ(action_drag(env(), Json{{"from_x", 1}, {"from_y", 1}, {"to_x", 1}}).error(), "to_y is required");
    EXPECT_EQ(input.log.opened, 0);
}

TEST_F(InputActions, MoveGoesToTheMappedPosition) {
    record_frame({.index = 1, .scale = 2.0, .divisor = 1.0, .origin_x = -1920, .origin_y = 100});
    ASSERT_TRUE(action_move(env(), Json{{"x", 10.25}, {"y", 5}, {"screen", 1}}));
    EXPECT_EQ(ops(), (Ops{"open", "move -1900,110", "close"}));
}

TEST_F(InputActions, DragPressesWalksTwelveStepsWithWaitsAndReleases) {
    with_screen();
    ASSERT_TRUE(action_drag(env(), Json{{"from_x", 0}, {"from_y", 0}, {"to_x", 5}, {"to_y", -7}}));
    Ops expected{"open", "move 0,0", "button press left"};
    for (auto step : {"0,0", "0,-1", "1,-1", "1,-2", "2,-2", "2,-3", "2,-4", "3,-4", "3,-5", "4,-5", "4,-6", "5,-7"}) {
        expected.push_back(std::string("move ") + step);
        expected.push_back("wait 12");
    }
    expected.insert(expected.end(), {"button release left", "close"});
    EXPECT_EQ(ops(), expected);
}

TEST_F(InputActions, DragStopsAtAFailedStep) {
    with_screen();
    input.log.fail_on = "move 1,-1";
    auto result = action_drag(env(), Json{{"from_x", 0}, {"from_y", 0}, {"to_x", 5}, {"to_y", -7}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "refused: move 1,-1");
    EXPECT_EQ(ops().back(), "close");
    EXPECT_EQ(std::count(ops().begin(), ops().end(), "button release left"), 0);
}

TEST_F(InputActions, ClickButtonAndCount) {
    with_screen();
    ASSERT_TRUE(action_click(env(), Json{{"x", 1}, {"y", 2}, {"double", true}, {"button", "right"}}));
    EXPECT_EQ(ops(), (Ops{"open", "move 1,2", "button click right", "button click right", "close"}));
    input.log.ops.clear();
    ASSERT_TRUE(action_click(env(), Json{{"x", 1}, {"y", 2}, {"double", "true"}}));
    EXPECT_EQ(ops(), (Ops{"open", "move 1,2", "button click left", "close"}));
}

TEST_F(InputActions, ScrollMovesOnlyWithBothCoordinates) {
    // Only x: the pointer stays and no screenshot is needed.
    ASSERT_TRUE(action_scroll(env(), Json{{"x", 5}, {"amount", 31}, {"direction", "up"}}));
    EXPECT_EQ(ops(), (Ops{"open", "scroll vertical 3600", "close"}));
    input.log.ops.clear();

    // Both: mapped, which needs a frame; the controller is opened first all the same.
    auto refused = action_scroll(env(), Json{{"x", 5}, {"y", 6}});
    EXPECT_EQ(refused.error(), "Take a screenshot first, so coordinates can be matched to the screen");
    EXPECT_EQ(ops(), (Ops{"open", "close"}));
    input.log.ops.clear();

    with_screen();
    ASSERT_TRUE(action_scroll(env(), Json{{"x", 5}, {"y", 6}, {"direction", "left"}, {"amount", 0}}));
    EXPECT_EQ(ops(), (Ops{"open", "move 5,6", "scroll horizontal -120", "close"}));
}

TEST_F(InputActions, TypeSendsTheWholeTextInOneBatchAsTheSystemTypesTabAndLineFeed) {
    const struct {
        os::ControlCharacterTyping typing;
        const char* batch;
    } cases[] = {
        {os::ControlCharacterTyping::KeyOnly, "send +U+0061 -U+0061 +Tab -Tab +U+0062 -U+0062 +Return -Return"},
        {os::ControlCharacterTyping::KeyThenCharacter,
         "send +U+0061 -U+0061 +Tab -Tab +U+0009 -U+0009 +U+0062 -U+0062 +Return -Return +U+000A -U+000A"},
    };
    for (const auto& c : cases) {
        input.typing = c.typing;
        input.log.ops.clear();
        ASSERT_TRUE(action_type(env(), Json{{"text", "a\tb\n"}}));
        EXPECT_EQ(ops(), (Ops{"open", c.batch, "close"}));
    }
}

TEST_F(InputActions, TypeRules) {
    EXPECT_EQ(action_type(env(), Json{{"text", 5}}).error(), "text is required");
    EXPECT_EQ(input.log.opened, 0);

    ASSERT_TRUE(action_type(env(), Json{{"text", ""}}));
    EXPECT_EQ(ops(), (Ops{"open", "close"}));
    input.log.ops.clear();

    auto nul = action_type(env(), Json{{"text", std::string("ab\0", 3)}});
    EXPECT_EQ(nul.error(), "you tried to simulate invalid input: (the text contained a null byte)");
    EXPECT_EQ(ops(), (Ops{"open", "close"}));
    input.log.ops.clear();

    ASSERT_TRUE(action_type(env(), Json{{"text", "\U0001F600"}}));
    EXPECT_EQ(ops(), (Ops{"open", "send +U+1F600 -U+1F600", "close"}));
}

} // namespace
} // namespace lumenfold::device
