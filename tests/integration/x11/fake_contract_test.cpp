/*
 * Holds the fake input and screen systems to what the X backend does where both can be observed:
 * the releases a closed controller produces and their order, injected failures that fire once, the
 * error texts for a monitor id that no longer names a monitor, and how a fake capture fills and
 * records its pixels. The third test starts a real Xvfb server, removes the listed monitor, and
 * compares the backend's errors with the fake's errors for an id the fake never had.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_input.hpp"
#include "platform/fake/fake_screens.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "tests/fixtures/xvfb.hpp"

// The fakes stand in for the X backend in unit tests, so where the two can be compared they must
// behave alike: what closing a controller releases, and the texts of a monitor that went away.
namespace lumenfold::testing {
namespace {

TEST(FakeInput, ClosingReleasesWhatIsHeldLikeTheRealController) {
    fake::FakeInputSystem input;
    {
        auto controller = input.open();
        ASSERT_TRUE(controller);
        ASSERT_TRUE((*controller)->key(os::Key::of(os::NamedKey::Shift), os::Direction::Press));
        const os::KeyEvent down{os::Key::of(U'é'), true};
        ASSERT_TRUE((*controller)->send(std::span(&down, 1)));
        ASSERT_TRUE((*controller)->button(os::Button::Left, os::Direction::Press));
        ASSERT_TRUE((*controller)->button(os::Button::Right, os::Direction::Click));
    }
    // Held keys are released newest first (é before Shift), then the held left button; the right
    // click already ended, so it gets no release.
    EXPECT_EQ(input.log(),
              (std::vector<std::string>{"open", "key Shift press", "send 1", "button left press", "button right click",
                                        "release key 'é'", "release key Shift", "release button left", "close"}));
}

TEST(FakeInput, InjectedFailuresHitTheChosenOperationOnce) {
    fake::FakeInputSystem input;
    input.fail_open("no display");
    ASSERT_EQ(input.open().error(), "no display");
    input.fail_open(std::nullopt);
    // As the three calls below show, the first matching call still passes, the second fails with
    // the text, and the third passes again.
    input.fail_operation("key Shift press", "refused", 1);
    auto controller = input.open();
    ASSERT_TRUE(controller);
    EXPECT_TRUE((*controller)->key(os::Key::of(os::NamedKey::Shift), os::Direction::Press));
    EXPECT_EQ((*controller)->key(os::Key::of(os::NamedKey::Shift), os::Direction::Press).error(), "refused");
    EXPECT_TRUE((*controller)->key(os::Key::of(os::NamedKey::Shift), os::Direction::Press));
    // Entry 0 is "open" and entry 1 the first press, so the failed attempt is logged at index 2.
    EXPECT_EQ(input.log()[2], "key Shift press (failed)");
}

TEST(FakeScreens, AGoneMonitorFailsWithTheRealText) {
    XvfbOptions options;
    options.monitors = {{"ONLY", 0, 0, 1280, 800, true}};
    auto server = Xvfb::start(options);
    ASSERT_TRUE(server) << server.error();
    auto real = x11::make_x11_screens();
    auto ids = real->list();
    ASSERT_TRUE(ids && ids->size() == 1);
    // ONLY is replaced by OTHER, so the id listed above now names a monitor that is gone.
    ASSERT_TRUE((*server)->set_monitors({{"OTHER", 0, 0, 1280, 800, true}}));

    // This fake knows only id 7, so id 8 plays the part of the gone monitor.
    fake::FakeScreenSystem fake(
        {{.id = 7, .primary = true, .mode = {0, 0, 1280, 800}, .primary_error = {}, .mode_error = {}}});
    EXPECT_EQ(fake.mode(8).error(), real->mode((*ids)[0]).error());
    EXPECT_EQ(fake.is_primary(8).error(), real->is_primary((*ids)[0]).error());
}

TEST(FakeScreens, CaptureTellsWhereEachPixelCameFrom) {
    fake::FakeScreenSystem screens;
    os::BgrxImage image;
    ASSERT_TRUE(screens.capture(-2, 300, 4, 2, image));
    // Four bytes per BGRX pixel: 4 wide by 2 high gives 32 bytes.
    ASSERT_EQ(image.data.size(), 4u * 2 * 4);
    // Pixel (1, 1) is desktop (-1, 301).
    const std::uint8_t* pixel = image.data.data() + 1 * image.stride() + 1 * 4;
    EXPECT_EQ((std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}),
              (std::array<int, 4>{0xff, 301 & 0xff, 300 & 0xff, 0}));
    screens.fail_capture("the screen is locked");
    EXPECT_EQ(screens.capture(0, 0, 1, 1, image).error(), "the screen is locked");
    // Every request is recorded in order, including the one that failed.
    EXPECT_EQ(screens.captures(), (std::vector<fake::CaptureRequest>{{-2, 300, 4, 2}, {0, 0, 1, 1}}));
}

} // namespace
} // namespace lumenfold::testing
