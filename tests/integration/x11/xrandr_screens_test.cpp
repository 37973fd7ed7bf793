/*
 * Runs the XRandR screen system and the XTest pointer against an Xvfb server with two monitors
 * whose primary is laid out second. It covers listing order and modes, pointer placement in
 * desktop coordinates, ids that outlive a monitor change, capture through the shared-memory and
 * GetImage paths, bounds checks, calls from several threads, and the errors when no server
 * answers. Each fixture test starts its own server in SetUp. Capture also opens a TestWindow over
 * the whole screen and paints known patches on it before capturing.
 */
#include <gtest/gtest.h>

#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/linux/x11/xtest_input.hpp"
#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/x11/test_window.hpp"

#include "platform/linux/x11/xlib.hpp"

#include <array>
#include <thread>

namespace lumenfold::testing {
namespace {

// Two monitors side by side, the primary laid out second, on a screen that is just wide enough.
const XvfbOptions two_monitors{
    .width = 1824,
    .height = 768,
    .monitors = {{"LEFT", 0, 0, 1024, 768, false}, {"RIGHT", 1024, 0, 800, 600, true}},
    .set_display = true,
};

// One monitor as listed, flattened from is_primary and mode so whole lists compare with ==.
struct Listed {
    bool primary;
    std::int32_t x, y;
    std::uint32_t width, height;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// Prints, for example, "primary 800x600+1024+0" in failure messages.
std::ostream& operator<<(std::ostream& out, const Listed& m) {
    return out << (m.primary ? "primary " : "") << m.width << "x" << m.height << "+" << m.x << "+" << m.y;
}

// Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions that return void;
// a failed listing yields an empty list.
std::vector<Listed> listed(os::ScreenSystem& screens) {
    std::vector<Listed> all;
    auto ids = screens.list();
    EXPECT_TRUE(ids) << ids.error();
    for (os::MonitorId id : ids.value_or(std::vector<os::MonitorId>{})) {
        auto primary = screens.is_primary(id);
        auto mode = screens.mode(id);
        EXPECT_TRUE(primary && mode);
        all.push_back({*primary, mode->x, mode->y, mode->width, mode->height});
    }
    return all;
}

class XRandrScreens : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = Xvfb::start(two_monitors);
        ASSERT_TRUE(server) << server.error();
        // The server stays up for the test for as long as m_xvfb holds it.
        m_xvfb = std::move(*server);
    }
    std::unique_ptr<Xvfb> m_xvfb;
};

TEST_F(XRandrScreens, ListsTheMonitorsWithPrimaryAndModes) {
    auto screens = x11::make_x11_screens();
    const std::vector<Listed> monitors = listed(*screens);
    // The server names the primary monitor first.
    EXPECT_EQ(monitors, (std::vector<Listed>{{true, 1024, 0, 800, 600}, {false, 0, 0, 1024, 768}}));
}

TEST_F(XRandrScreens, PointerLandsAtDesktopPixelsOnEitherMonitor) {
    auto controller = x11::make_xtest_input()->open();
    ASSERT_TRUE(controller) << controller.error();
    Display* probe = XOpenDisplay(m_xvfb->display().c_str());
    ASSERT_NE(probe, nullptr);
    // (1500, 300) is on RIGHT, (10, 700) on LEFT below RIGHT's 600 rows, and (1823, 0) is the last
    // column of the screen.
    for (const auto& [x, y] : {std::pair(1500, 300), std::pair(10, 700), std::pair(1823, 0)}) {
        ASSERT_TRUE((*controller)->move_to(x, y));
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // A separate connection reads the pointer, so the result does not depend on the
        // controller's own view.
        XQueryPointer(probe, DefaultRootWindow(probe), &root, &child, &rx, &ry, &wx, &wy, &mask);
        EXPECT_EQ(std::pair(rx, ry), std::pair(x, y));
    }
    XCloseDisplay(probe);
}

TEST_F(XRandrScreens, IdsStayValidUntilTheirMonitorGoes) {
    auto screens = x11::make_x11_screens();
    auto before = screens->list();
    ASSERT_TRUE(before && before->size() == 2);
    ASSERT_TRUE(m_xvfb->set_monitors({{"LEFT", 0, 0, 1024, 768, true}, {"OTHER", 1024, 0, 800, 768, false}}));

    // LEFT is still there, now primary; RIGHT is gone.
    const os::MonitorId right = (*before)[0], left = (*before)[1];
    // LEFT's old id is still valid and now reports the new primary role.
    EXPECT_EQ(screens->is_primary(left), true);
    auto right_mode = screens->mode(right);
    ASSERT_FALSE(right_mode);
    EXPECT_EQ(right_mode.error(), "the monitor is no longer connected");
    EXPECT_FALSE(screens->is_primary(right));
    // The new primary, LEFT, is listed first.
    EXPECT_EQ(listed(*screens), (std::vector<Listed>{{true, 0, 0, 1024, 768}, {false, 1024, 0, 800, 768}}));
}

struct Patch {
    int x, y;
    std::uint32_t rgb;
};

// Known colours in both monitors and across their border.
const std::array<Patch, 4> patches = {
    {{100, 100, 0xff0000}, {1500, 300, 0x00ff00}, {1010, 50, 0x0000ff}, {1600, 500, 0x123456}}};
constexpr unsigned patch_size = 40;

class Capture : public XRandrScreens, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        XRandrScreens::SetUp();
        // The window covers the whole 1824x768 screen, so every captured pixel is one the test
        // painted.
        auto window = TestWindow::open(m_xvfb->display(), 0, 0, 1824, 768);
        ASSERT_TRUE(window) << window.error();
        m_window = std::move(*window);
        // Grey background first, then the patches on top of it.
        m_window->fill(0, 0, 1824, 768, 0x808080);
        for (const Patch& p : patches) m_window->fill(p.x, p.y, patch_size, patch_size, p.rgb);
    }
    std::unique_ptr<TestWindow> m_window;
};

// BGRX keeps blue in byte 0, green in byte 1 and red in byte 2; byte 3 is not checked. For example
// 0x123456 is expected as 0x56, 0x34, 0x12.
void expect_pixel(const os::BgrxImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t rgb) {
    const std::uint8_t* pixel = image.data.data() + y * image.stride() + x * 4;
    EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}),
              (std::array<int, 3>{int(rgb & 0xff), int((rgb >> 8) & 0xff), int(rgb >> 16)}))
        << "at " << x << "," << y;
}

TEST_P(Capture, GivesThePaintedColoursAsBgrx) {
    // The parameter chooses the shared-memory path (true) or the GetImage path (false).
    auto screens = x11::make_x11_screen_system({}, {.use_shm = GetParam()});
    os::BgrxImage image;
    // The whole screen, then a smaller rectangle into the same buffer, then a larger one again:
    // the shared segment is reused and regrown.
    for (const auto& [x, y, w, h] :
         {std::array{0, 0, 1824, 768}, std::array{1000, 40, 60, 70}, std::array{0, 0, 1824, 768}}) {
        ASSERT_TRUE(screens->capture(x, y, w, h, image));
        ASSERT_EQ(image.width, std::uint32_t(w));
        ASSERT_EQ(image.height, std::uint32_t(h));
        ASSERT_EQ(image.data.size(), std::size_t(w) * h * 4);
        // The path actually taken must match the one asked for.
        EXPECT_EQ(screens->last_capture_used_shm(), GetParam());
        for (const Patch& p : patches) {
            // Checks each patch's first and last pixel when the rectangle holds it. For the
            // rectangle at (1000, 40), 60 by 70, only the blue patch is inside: its corners map to
            // (10, 10) and (49, 49).
            for (const auto& [px, py] :
                 {std::pair(p.x, p.y), std::pair(p.x + int(patch_size) - 1, p.y + int(patch_size) - 1)}) {
                if (px >= x && py >= y && px < x + w && py < y + h)
                    expect_pixel(image, std::uint32_t(px - x), std::uint32_t(py - y), p.rgb);
            }
        }
        // The rectangle's top-left, desktop (1000, 40), lies 10 pixels left of and above the blue
        // patch, so it shows the grey background.
        if (x == 1000) expect_pixel(image, 0, 0, 0x808080);
    }
}

TEST_P(Capture, RefusesRectanglesOutsideTheScreen) {
    auto screens = x11::make_x11_screen_system({}, {.use_shm = GetParam()});
    os::BgrxImage image;
    // Each rectangle pokes out on a different side: right edge at 1900 against 1824, left edge at
    // -1, bottom edge at 800 against 768.
    for (const auto& [x, y, w, h] :
         {std::array{1800, 0, 100, 10}, std::array{-1, 0, 10, 10}, std::array{0, 700, 10, 100}}) {
        const Status captured = screens->capture(x, y, std::uint32_t(w), std::uint32_t(h), image);
        ASSERT_FALSE(captured);
        EXPECT_NE(captured.error().find("is not inside the screen (1824x768)"), std::string::npos) << captured.error();
    }
    // The system is still usable afterwards.
    EXPECT_TRUE(screens->capture(0, 0, 10, 10, image));
}

// Names the two instances after the capture path they test.
INSTANTIATE_TEST_SUITE_P(Paths, Capture, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "shm" : "get_image"; });

// Four threads each list, read a mode and capture 20 times on one shared screen system; failures
// are counted here and checked once on the main thread.
TEST_F(XRandrScreens, CallsFromSeveralThreadsAtOnce) {
    auto screens = x11::make_x11_screens();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            os::BgrxImage image;
            for (int i = 0; i < 20; ++i) {
                auto ids = screens->list();
                if (!ids || ids->size() != 2 || !screens->mode((*ids)[0]) || !screens->capture(0, 0, 800, 600, image))
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, 0);
}

TEST(XRandrScreensOpen, EveryCallFailsWithoutAServer) {
    // Gives a display name that no server answers.
    auto unserved = UnservedDisplay::reserve();
    ASSERT_TRUE(unserved) << unserved.error();
    const std::string gone = (*unserved)->display();
    auto screens = x11::make_x11_screens(gone);
    // List, mode and capture all fail with this same text; mode is asked for an arbitrary id.
    const std::string text = "could not open the X display \"" + gone + "\"";
    os::BgrxImage image;
    const auto listed = screens->list();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), text);
    const auto mode = screens->mode(1);
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error(), text);
    const auto captured = screens->capture(0, 0, 1, 1, image);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(), text);
}

} // namespace
} // namespace lumenfold::testing
