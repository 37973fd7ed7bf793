// The screenshot action and the coordinate actions on a real X server: two XRandR monitors whose
// primary is laid out second, a window of known colours on each, the real XRandR/XShm screens and
// XTest input under the application on the fake shell backend.

#include <gtest/gtest.h>

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/linux/x11/xtest_input.hpp"
#include "platform/shell/app.hpp"
#include "platform/text/base64.hpp"
#include "src/device/device.hpp"
#include "src/device/dispatch.hpp"
#include "tests/fixtures/decoded_picture.hpp"
#include "tests/fixtures/device_app.hpp"
#include "tests/fixtures/xvfb.hpp"

#include "tests/integration/x11/test_window.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumenfold::testing {
namespace {

using Json = nlohmann::json;

// One monitor with its window, split into four rectangles of distinct colours at `split`.
struct Painted {
    XvfbMonitor monitor;
    int split_x = 0;
    int split_y = 0;
    std::uint32_t top_left = 0, top_right = 0, bottom_left = 0, bottom_right = 0;
};

// The primary is enumerated and laid out after the other monitor, so index 0 only ends up on it
// through the screen order. The splits are off centre, so a picture that is mirrored, shifted or
// scaled by the wrong factor puts its edges elsewhere.
const Painted side{{"SIDE", 0, 0, 1024, 768, false}, 300, 500, 0xc030c0, 0x30c0c0, 0xe08020, 0x808080};
const Painted primary{{"MAIN", 1024, 0, 1920, 1080, true}, 600, 300, 0xd02020, 0x20c040, 0x2040d0, 0xe0d030};

Rgb rgb_of(std::uint32_t colour) { return {int(colour >> 16) & 0xff, int(colour >> 8) & 0xff, int(colour) & 0xff}; }

int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// The mean colour of the 5 x 5 pixels around (x, y), which evens out JPEG's block noise.
Rgb mean_around(const DecodedPicture& picture, std::uint32_t x, std::uint32_t y) {
    int r = 0, g = 0, b = 0;
    for (std::uint32_t dy = 0; dy < 5; ++dy)
        for (std::uint32_t dx = 0; dx < 5; ++dx) {
            const Rgb p = picture.at(x + dx - 2, y + dy - 2);
            r += p.r, g += p.g, b += p.b;
        }
    return {r / 25, g / 25, b / 25};
}

// The first x on row y (scanning from `from` to `to`) that looks more like `after` than `before`.
std::uint32_t edge_in_row(const DecodedPicture& picture, std::uint32_t y, std::uint32_t from, std::uint32_t to,
                          Rgb before, Rgb after) {
    for (std::uint32_t x = from; x < to; ++x)
        if (distance(picture.at(x, y), after) < distance(picture.at(x, y), before)) return x;
    return to;
}

std::uint32_t edge_in_column(const DecodedPicture& picture, std::uint32_t x, std::uint32_t from, std::uint32_t to,
                             Rgb before, Rgb after) {
    for (std::uint32_t y = from; y < to; ++y)
        if (distance(picture.at(x, y), after) < distance(picture.at(x, y), before)) return y;
    return to;
}

class ScreenshotOnTwoMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        XvfbOptions options;
        options.width = 2944;
        options.height = 1080;
        options.monitors = {side.monitor, primary.monitor};
        auto server = Xvfb::start(options);
        ASSERT_TRUE(server) << server.error();
        m_xvfb = std::move(*server);

        m_side_window = paint(side);
        m_primary_window = paint(primary);
        ASSERT_TRUE(m_side_window && m_primary_window);

        m_screens = x11::make_x11_screens(m_xvfb->display());
        m_input = x11::make_xtest_input(m_xvfb->display());

        const os::Os facilities{.env = &m_env,
                                .folders = &m_folders,
                                .random = &m_random,
                                .clock = &m_clock,
                                .input = m_input.get(),
                                .screens = m_screens.get()};
        shell::AppBuilder builder;
        shell::LogSettings log;
        log.to_stdout = false;
        builder.logging(log);
        m_device = std::make_shared<device::Device>();
        m_device->saved.enabled = true;
        auto built = lumenfold::testing::device_app(m_backend, facilities, m_device, std::move(builder));
        ASSERT_TRUE(built) << built.error();
        m_app = std::move(*built);
    }

    std::unique_ptr<TestWindow> paint(const Painted& p) {
        const auto& m = p.monitor;
        auto window = TestWindow::open(m_xvfb->display(), m.x, m.y, m.width, m.height);
        EXPECT_TRUE(window) << window.error();
        if (!window) return nullptr;
        const unsigned right = m.width - p.split_x, bottom = m.height - p.split_y;
        (*window)->fill(0, 0, p.split_x, p.split_y, p.top_left);
        (*window)->fill(p.split_x, 0, right, p.split_y, p.top_right);
        (*window)->fill(0, p.split_y, p.split_x, bottom, p.bottom_left);
        (*window)->fill(p.split_x, p.split_y, right, bottom, p.bottom_right);
        return std::move(*window);
    }

    device::ActionResult act(const std::string& name, const Json& args) {
        return device::dispatch_action(*m_app, name, args);
    }

    // Takes a screenshot and checks the answer's sizes; answers the decoded picture.
    DecodedPicture screenshot(const Json& args, std::uint32_t width, std::uint32_t height, std::uint32_t screen_width,
                              std::uint32_t screen_height) {
        auto answer = act("screenshot", args);
        EXPECT_TRUE(answer) << answer.error();
        if (!answer) return {};
        EXPECT_EQ(answer->at("mime"), "image/jpeg");
        EXPECT_EQ(answer->at("width"), width);
        EXPECT_EQ(answer->at("height"), height);
        EXPECT_EQ(answer->at("screen_width"), screen_width);
        EXPECT_EQ(answer->at("screen_height"), screen_height);
        auto bytes = text::base64_decode(answer->at("data").get<std::string>());
        EXPECT_TRUE(bytes) << bytes.error();
        if (!bytes) return {};
        auto picture = decode_jpeg(*bytes);
        EXPECT_TRUE(picture) << picture.error();
        if (!picture) return {};
        EXPECT_EQ(picture->width, width);
        EXPECT_EQ(picture->height, height);
        return std::move(*picture);
    }

    // The picture shows the four rectangles of `p`, with the edges where the picture's scale puts
    // them (within a pixel: the filter and JPEG soften an edge, but must not move it).
    void expect_painted(const DecodedPicture& picture, const Painted& p, double scale) {
        ASSERT_GT(picture.width, 0u);
        const auto edge_x = std::uint32_t(p.split_x / scale + 0.5), edge_y = std::uint32_t(p.split_y / scale + 0.5);
        struct Patch {
            std::uint32_t x, y, colour;
            const char* name;
        };
        const std::vector<Patch> patches{
            {edge_x / 2, edge_y / 2, p.top_left, "top left"},
            {(edge_x + picture.width) / 2, edge_y / 2, p.top_right, "top right"},
            {edge_x / 2, (edge_y + picture.height) / 2, p.bottom_left, "bottom left"},
            {(edge_x + picture.width) / 2, (edge_y + picture.height) / 2, p.bottom_right, "bottom right"},
            {3, 3, p.top_left, "top left corner"},
            {picture.width - 4, picture.height - 4, p.bottom_right, "bottom right corner"},
        };
        for (const Patch& patch : patches) {
            const Rgb seen = mean_around(picture, patch.x, patch.y), wanted = rgb_of(patch.colour);
            EXPECT_LE(distance(seen, wanted), 24)
                << patch.name << " at " << patch.x << "," << patch.y << ": " << seen.r << " " << seen.g << " " << seen.b
                << ", wanted " << wanted.r << " " << wanted.g << " " << wanted.b;
        }
        const std::uint32_t row = edge_y / 2, column = edge_x / 2;
        EXPECT_NEAR(edge_in_row(picture, row, 0, picture.width, rgb_of(p.top_left), rgb_of(p.top_right)), edge_x, 1);
        EXPECT_NEAR(edge_in_column(picture, column, 0, picture.height, rgb_of(p.top_left), rgb_of(p.bottom_left)),
                    edge_y, 1);
    }

    std::unique_ptr<Xvfb> m_xvfb;
    std::unique_ptr<TestWindow> m_side_window, m_primary_window;
    std::unique_ptr<os::ScreenSystem> m_screens;
    std::unique_ptr<os::InputSystem> m_input;
    fake::FakeBackend m_backend;
    fake::FakeEnvironment m_env;
    fake::FakeFolders m_folders;
    fake::FakeRandom m_random;
    fake::FakeClock m_clock;
    std::shared_ptr<device::Device> m_device;
    std::unique_ptr<shell::App> m_app; // last: it goes before what it uses
};

constexpr double primary_scale = 1920.0 / 1568.0;

TEST_F(ScreenshotOnTwoMonitors, ScreenZeroIsThePrimaryScaledTo1568) {
    const DecodedPicture picture = screenshot(Json{{"screen", 0}}, 1568, 882, 1920, 1080);
    expect_painted(picture, primary, primary_scale);
}

TEST_F(ScreenshotOnTwoMonitors, ScreenOneIsTheOtherMonitorSentUnscaled) {
    const DecodedPicture picture = screenshot(Json{{"screen", 1}}, 1024, 768, 1024, 768);
    expect_painted(picture, side, 1.0);
}

// The buffers of one screenshot are lent to the next, also when its screen has another size and
// is sent without a resize; no picture may show what a former one left behind.
TEST_F(ScreenshotOnTwoMonitors, EveryPictureIsRightWhileBuffersAreReused) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        expect_painted(screenshot(Json::object(), 1568, 882, 1920, 1080), primary, primary_scale);
        expect_painted(screenshot(Json{{"screen", 1}}, 1024, 768, 1024, 768), side, 1.0);
    }
}

// Screenshots of the page's several requesters run at once: each scales side by side with the
// others, in memory of its own, and every one shows its own screen.
TEST_F(ScreenshotOnTwoMonitors, ConcurrentScreenshotsEachAnswerTheirScreen) {
    std::vector<std::thread> shooters;
    for (int t = 0; t < 4; ++t) {
        shooters.emplace_back([this, t] {
            for (int round = 0; round < 3; ++round) {
                if (t == 3) expect_painted(screenshot(Json{{"screen", 1}}, 1024, 768, 1024, 768), side, 1.0);
                else expect_painted(screenshot(Json{{"screen", 0}}, 1568, 882, 1920, 1080), primary, primary_scale);
            }
        });
    }
    for (auto& shooter : shooters) shooter.join();
    // Later screenshots still find every buffer set in order.
    expect_painted(screenshot(Json::object(), 1568, 882, 1920, 1080), primary, primary_scale);
}

TEST_F(ScreenshotOnTwoMonitors, AScreenBeyondTheTwoIsRefused) {
    auto answer = act("screenshot", Json{{"screen", 2}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "There is no screen 2; this computer has 2");
    EXPECT_EQ(act("click", Json{{"x", 10}, {"y", 10}}).error(),
              "Take a screenshot first, so coordinates can be matched to the screen");
}

// A click at a point of the picture presses the button on the desktop pixel that the picture
// showed there: the window of that monitor gets it, at those root coordinates.
TEST_F(ScreenshotOnTwoMonitors, ClicksLandOnThePixelThePictureShowed) {
    ASSERT_TRUE(act("screenshot", Json{{"screen", 0}}));
    ASSERT_TRUE(act("screenshot", Json{{"screen", 1}}));
    struct Case {
        Json args;
        bool on_primary;
        int root_x, root_y;
    };
    const std::vector<Case> cases{
        // The painted edge of the primary, where the picture shows it.
        {{{"x", 490}, {"y", 245}}, true, 1024 + 600, 300},
        {{{"screen", 0}, {"x", 0}, {"y", 0}}, true, 1024, 0},
        // The last picture pixel: 1567 * 1920 / 1568 = 1918.78, 881 * 1920 / 1568 = 1078.78.
        {{{"screen", 0}, {"x", 1567}, {"y", 881}}, true, 1024 + 1919, 1079},
        {{{"screen", 0}, {"x", 100.5}, {"y", 700.25}}, true, 1024 + 123, 857},
        {{{"screen", 1}, {"x", 300}, {"y", 500}}, false, 300, 500},
        {{{"screen", 1}, {"x", 1023}, {"y", 767}}, false, 1023, 767},
        {{{"screen", 1}, {"x", 5}, {"y", 600}, {"button", "right"}}, false, 5, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        m_primary_window->clear();
        m_side_window->clear();
        auto answer = act("click", c.args);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->is_null());
        TestWindow& target = c.on_primary ? *m_primary_window : *m_side_window;
        TestWindow& other = c.on_primary ? *m_side_window : *m_primary_window;
        const unsigned button = c.args.value("button", "") == "right" ? 3u : 1u;
        const auto seen = target.wait_for([](const std::vector<SeenEvent>& events) {
            for (const SeenEvent& e : events)
                if (e.type == ButtonRelease) return true;
            return false;
        });
        std::vector<SeenEvent> presses;
        for (const SeenEvent& e : seen)
            if (e.type == ButtonPress) presses.push_back(e);
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses[0].detail, button);
        EXPECT_NEAR(presses[0].x_root, c.root_x, 1);
        EXPECT_NEAR(presses[0].y_root, c.root_y, 1);
        for (const SeenEvent& e : other.settle()) EXPECT_NE(e.type, ButtonPress);
    }
}

TEST_F(ScreenshotOnTwoMonitors, MoveTakesThePointerToThePictureSpot) {
    ASSERT_TRUE(act("screenshot", Json{{"screen", 1}}));
    ASSERT_TRUE(act("screenshot", Json{{"screen", 0}}));
    struct Case {
        Json args;
        int root_x, root_y;
    };
    const std::vector<Case> cases{
        {{{"screen", 1}, {"x", 10}, {"y", 20}}, 10, 20},
        {{{"x", 100}, {"y", 100}}, 1024 + 122, 122}, // 100 * 1920 / 1568 = 122.45
        {{{"screen", 0}, {"x", 784}, {"y", 441}}, 1024 + 960, 540},
    };
    Display* display = XOpenDisplay(m_xvfb->display().c_str());
    ASSERT_NE(display, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto answer = act("move", c.args);
        ASSERT_TRUE(answer) << answer.error();
        Window root = 0, child = 0;
        int root_x = -1, root_y = -1, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask);
        EXPECT_NEAR(root_x, c.root_x, 1);
        EXPECT_NEAR(root_y, c.root_y, 1);
    }
    XCloseDisplay(display);
}

} // namespace
} // namespace lumenfold::testing
