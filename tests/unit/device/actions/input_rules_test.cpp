#include "src/device/actions/input_rules.hpp"

#include <gtest/gtest.h>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
using os::Key;
using os::KeyEvent;
using os::NamedKey;

TEST(DragPath, TwelveTruncatedStepsEndingOnTheEnd) {
    const auto path = drag_path({0, 0}, {5, -7});
    const std::array<DesktopPoint, 12> expected{
        {{0, 0}, {0, -1}, {1, -1}, {1, -2}, {2, -2}, {2, -3}, {2, -4}, {3, -4}, {3, -5}, {4, -5}, {4, -6}, {5, -7}}};
    EXPECT_EQ(path, expected);
}

TEST(DragPath, AcrossTheWholeRangeDoesNotOverflow) {
    const DesktopPoint low{std::numeric_limits<std::int32_t>::min(), 0};
    const DesktopPoint high{std::numeric_limits<std::int32_t>::max(), 0};
    const auto path = drag_path(low, high);
    EXPECT_EQ(path.back(), high);
    for (std::size_t i = 1; i < path.size(); ++i) EXPECT_GT(path[i].x, path[i - 1].x);
}

TEST(ScrollAmount, ClampsIntegersAndDefaultsTheRest) {
    const struct {
        Json amount;
        std::int32_t steps;
    } cases[] = {
        {Json(0), 1},
        {Json(-4), 1},
        {Json(1), 1},
        {Json(7), 7},
        {Json(30), 30},
        {Json(31), 30},
        {Json(std::numeric_limits<std::int64_t>::max()), 30},
        {Json(std::numeric_limits<std::uint64_t>::max()), 3}, // beyond 64 signed bits
        {Json(2.5), 3},
        {Json(5.0), 3},
        {Json("4"), 3},
        {Json(nullptr), 3},
        {Json(true), 3},
    };
    for (const auto& c : cases) EXPECT_EQ(scroll_amount(Json{{"amount", c.amount}}), c.steps) << c.amount.dump();
    EXPECT_EQ(scroll_amount(Json::object()), 3);
    EXPECT_EQ(scroll_amount(Json(12)), 3);
}

TEST(ScrollWheel, DirectionPicksAxisAndSign) {
    using os::Axis;
    const struct {
        Json args;
        Wheel wheel;
    } cases[] = {
        {Json::object(), {Axis::Vertical, -360}},
        {Json{{"direction", "down"}, {"amount", 1}}, {Axis::Vertical, -120}},
        {Json{{"direction", "up"}, {"amount", 2}}, {Axis::Vertical, 240}},
        {Json{{"direction", "left"}}, {Axis::Horizontal, -360}},
        {Json{{"direction", "right"}, {"amount", 30}}, {Axis::Horizontal, 3600}},
        {Json{{"direction", "Up"}}, {Axis::Vertical, -360}}, // exact comparison
        {Json{{"direction", 1}}, {Axis::Vertical, -360}},
    };
    for (const auto& c : cases) EXPECT_EQ(scroll_wheel(c.args), c.wheel) << c.args.dump();
}

TEST(Click, ButtonAndCount) {
    EXPECT_EQ(click_button(Json::object()), os::Button::Left);
    EXPECT_EQ(click_button(Json{{"button", "middle"}}), os::Button::Middle);
    EXPECT_EQ(click_button(Json{{"button", "right"}}), os::Button::Right);
    EXPECT_EQ(click_button(Json{{"button", "Right"}}), os::Button::Left);
    EXPECT_EQ(click_button(Json{{"button", 3}}), os::Button::Left);
    EXPECT_EQ(click_count(Json{{"double", true}}), 2);
    EXPECT_EQ(click_count(Json{{"double", "true"}}), 1);
    EXPECT_EQ(click_count(Json{{"double", 1}}), 1);
    EXPECT_EQ(click_count(Json::object()), 1);
}

std::vector<KeyEvent> pair(Key key) { return {{key, true}, {key, false}}; }

std::vector<KeyEvent> join(std::initializer_list<std::vector<KeyEvent>> parts) {
    std::vector<KeyEvent> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TypeEvents, TabAndNewlineAreTheirKeysThenTheCharacterWhereTheSystemSendsIt) {
    using enum os::ControlCharacterTyping;
    const auto tab = pair(Key::of(NamedKey::Tab));
    const auto enter = pair(Key::of(NamedKey::Return));
    const struct {
        os::ControlCharacterTyping typing;
        std::vector<KeyEvent> expected;
    } cases[] = {
        // Where characters are typed through their keys the clicks are the characters themselves.
        {KeyOnly, join({pair(Key::of(U'a')), tab, pair(Key::of(U'b')), enter})},
        {KeyThenCharacter,
         join({pair(Key::of(U'a')), tab, pair(Key::of(U'\t')), pair(Key::of(U'b')), enter, pair(Key::of(U'\n'))})},
    };
    for (const auto& c : cases) {
        auto events = type_events(U"a\tb\n", c.typing);
        ASSERT_TRUE(events);
        EXPECT_EQ(*events, c.expected) << static_cast<int>(c.typing);
    }
}

TEST(TypeEvents, OnePairPerCodePointAndCarriageReturnAlone) {
    for (auto typing : {os::ControlCharacterTyping::KeyOnly, os::ControlCharacterTyping::KeyThenCharacter}) {
        auto events = type_events(U"\r\u00e9\U0001F600", typing);
        ASSERT_TRUE(events);
        EXPECT_EQ(*events, join({pair(Key::of(U'\r')), pair(Key::of(U'\u00e9')), pair(Key::of(U'\U0001F600'))}));
    }
}

TEST(TypeEvents, NulAnywhereFails) {
    auto events = type_events(std::u32string(U"ab") + U'\0', os::ControlCharacterTyping::KeyOnly);
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error(), "you tried to simulate invalid input: (the text contained a null byte)");
}

} // namespace
} // namespace lumenfold::device
