/*
 * Runs the application's key, type, move, click, scroll and drag actions through dispatch_action
 * against an X server with two monitors. The application sits on a fake shell, with the real XTest
 * input facility and a clock that really sleeps. Each test then checks what a plain recording
 * window received, or where the pointer ended up. The fixture describes two frames whose origins
 * and scales turn action coordinates into root positions. Most tests map a TestWindow at the top
 * left, run the actions, and wait for its reader thread to record the events.
 */
#include <gtest/gtest.h>

#include "tests/fixtures/device_app.hpp"
#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/input/test_window.hpp"

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/linux/x11/xtest_input.hpp"
#include "src/device/dispatch.hpp"

#include <chrono>
#include <thread>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
using lumenfold::testing::TestWindow;

// A clock whose waits are real: the drag's pauses reach the X server as they would for a user.
class RealClock : public os::Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
    std::uint64_t unix_seconds() override { return 0; }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Two monitors, the primary laid out second: screen 0 is the right one at x 1024.
class XTestActions : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = lumenfold::testing::Xvfb::start(
            {.width = 1824,
             .height = 768,
             .monitors = {{"left", 0, 0, 1024, 768, false}, {"right", 1024, 0, 800, 600, true}}});
        ASSERT_TRUE(server) << server.error();
        m_xvfb = std::move(*server);
        m_input = x11::make_xtest_input(m_xvfb->display());

        // The application on the fake shell, with the real input facility and a real clock.
        auto device = std::make_shared<Device>();
        // Frame 0 is the primary at x 1024 with scale 1. Frame 1 is the left monitor with scale 2,
        // so its coordinates double: (100,50) lands at (200,100).
        device->frames.push_back({.index = 0, .scale = 1.0, .divisor = 1.0, .origin_x = 1024, .origin_y = 0});
        device->frames.push_back({.index = 1, .scale = 2.0, .divisor = 1.0, .origin_x = 0, .origin_y = 0});
        // Only the input facility is real here; the others are fakes, and the last pointer is left
        // null.
        os::Os facilities{&m_env, &m_folders, &m_random, &m_clock, m_input.get(), nullptr};
        auto app = lumenfold::testing::device_app(m_backend, facilities, device);
        ASSERT_TRUE(app) << app.error();
        m_app = std::move(*app);
    }

    ActionResult run(std::string_view action, const Json& args) { return dispatch_action(*m_app, action, args); }

    std::unique_ptr<lumenfold::testing::Xvfb> m_xvfb;
    std::unique_ptr<os::InputSystem> m_input;
    fake::FakeBackend m_backend;
    fake::FakeEnvironment m_env;
    fake::FakeFolders m_folders;
    fake::FakeRandom m_random;
    RealClock m_clock;
    std::unique_ptr<shell::App> m_app;
};

TEST_F(XTestActions, KeyCombinationReachesTheFocusedWindow) {
    TestWindow window(m_xvfb->display(), 0, 0, 400, 300);
    ASSERT_TRUE(window.ok());
    auto result = run("key", Json{{"keys", "ctrl+shift+t"}});
    ASSERT_TRUE(result) << result.error();
    // The test waits for six key events: three presses, then three releases.
    ASSERT_TRUE(window.wait_for([](const TestWindow& w) { return w.keys().size() >= 6; }));

    const auto keys = window.keys();
    ASSERT_EQ(keys.size(), 6u);
    // Modifiers go down first and come up last, in reverse order.
    const KeySym order[] = {XK_Control_L, XK_Shift_L, XK_t, XK_t, XK_Shift_L, XK_Control_L};
    const bool down[] = {true, true, true, false, false, false};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(keys[i].keysym, order[i]) << i;
        EXPECT_EQ(keys[i].down, down[i]) << i;
    }
    // The press of t carries both the Control and the Shift bits in its state.
    EXPECT_EQ(keys[2].state & (ControlMask | ShiftMask), unsigned(ControlMask | ShiftMask));
}

TEST_F(XTestActions, TypedUnicodeTextArrivesIntact) {
    TestWindow window(m_xvfb->display(), 0, 0, 400, 300);
    ASSERT_TRUE(window.ok());
    // The text mixes two-, three- and four-byte UTF-8 characters with plain ASCII.
    const std::string text = "Caf\u00e9 \u20ac5 \U0001F600 ok";
    auto result = run("type", Json{{"text", text}});
    ASSERT_TRUE(result) << result.error();
    // The comparison is of byte counts, so waiting ends once enough UTF-8 has arrived.
    ASSERT_TRUE(window.wait_for([&](const TestWindow& w) { return w.typed_text().size() >= text.size(); }))
        << window.typed_text();
    EXPECT_EQ(window.typed_text(), text);
}

TEST_F(XTestActions, MoveLandsOnTheMappedDesktopPosition) {
    struct Case {
        Json args;
        int x, y;
    } cases[] = {
        {Json{{"x", 100}, {"y", 50}}, 1124, 50},                // the primary, laid out second
        {Json{{"x", 100}, {"y", 50}, {"screen", 1}}, 200, 100}, // the left one, picture at half size
        {Json{{"x", 799.4}, {"y", 599.5}, {"screen", 0}}, 1823, 600},
        // Beyond the protocol's 16 bits a point would wrap around onto the screen; it stops at
        // the edge: 1e300 maps to 2147483647, and 64612 + 1024 would wrap to x 100.
        {Json{{"x", 1e300}, {"y", 1e300}}, 1823, 767},
        {Json{{"x", -1e300}, {"y", -1e300}}, 0, 0},
        {Json{{"x", 64612}, {"y", 50}}, 1823, 50},
    };
    // Case 1 gives 1024+100 = 1124. Case 2 on screen 1 gives 100*2 and 50*2. Case 3 rounds 799.4
    // to 799, giving 1024+799 = 1823, and rounds 599.5 up to 600.
    for (const auto& c : cases) {
        auto result = run("move", c.args);
        ASSERT_TRUE(result) << result.error();
        int x = -1, y = -1;
        // The pointer is read through a separate connection after each action.
        ASSERT_TRUE(TestWindow::query_pointer(m_xvfb->display(), x, y));
        EXPECT_EQ(x, c.x) << c.args.dump();
        // Beyond the right monitor's bottom edge the root window still spans 768 rows.
        EXPECT_EQ(y, c.y) << c.args.dump();
    }
}

TEST_F(XTestActions, ClicksAndWheelReachTheWindowUnderThePointer) {
    TestWindow window(m_xvfb->display(), 0, 0, 400, 300);
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(run("click", Json{{"x", 30}, {"y", 20}, {"screen", 1}, {"double", true}}));
    ASSERT_TRUE(run("click", Json{{"x", 30}, {"y", 20}, {"screen", 1}, {"button", "right"}}));
    ASSERT_TRUE(run("scroll", Json{{"direction", "up"}, {"amount", 2}}));
    ASSERT_TRUE(run("scroll", Json{{"direction", "left"}, {"amount", 1}}));
    // There are twelve events: the double click gives 4, the right click 2, two wheel steps up
    // give 4, and one step left gives 2.
    ASSERT_TRUE(window.wait_for([](const TestWindow& w) { return w.buttons().size() >= 12; }));

    std::vector<unsigned> pressed;
    for (const auto& b : window.buttons()) {
        if (!b.down) continue;
        pressed.push_back(b.button);
        // Both clicks are at (30,20) on screen 1, which doubles to (60,40), and the wheel steps
        // happen where the pointer was left, so every press is there.
        EXPECT_EQ(b.x, 60);
        EXPECT_EQ(b.y, 40);
    }
    // X reports wheel up as button 4 and wheel left as button 6, one press per step.
    EXPECT_EQ(pressed, (std::vector<unsigned>{1, 1, 3, 4, 4, 6}));
}

TEST_F(XTestActions, DragHoldsTheLeftButtonFromStartToEnd) {
    TestWindow window(m_xvfb->display(), 0, 0, 400, 300);
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(run("drag", Json{{"from_x", 10}, {"from_y", 10}, {"to_x", 100}, {"to_y", 60}, {"screen", 1}}));
    ASSERT_TRUE(window.wait_for([](const TestWindow& w) { return w.buttons().size() >= 2; }));
    const auto buttons = window.buttons();
    // Exactly two button events are expected, meaning no extra press or release during the motion;
    // motion itself is not recorded.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(buttons[0].down);
    // Both ends are on screen 1 and so doubled: (10,10) becomes (20,20) and (100,60) becomes
    // (200,120).
    EXPECT_EQ(buttons[0].x, 20);
    EXPECT_EQ(buttons[0].y, 20);
    EXPECT_FALSE(buttons[1].down);
    EXPECT_EQ(buttons[1].x, 200);
    EXPECT_EQ(buttons[1].y, 120);
}

} // namespace
} // namespace lumenfold::device
