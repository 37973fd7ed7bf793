/*
 * Checks how the command router answers page calls: exact name matching, argument checks for
 * set_badge, notify, speech_start and device_action, the tray tooltip that follows the badge, and
 * the commands that answer that they belong to the phone app. Most calls go through the fixture's
 * host_call. The device test also calls from the indicator page to show that device_stop is split
 * by window. Each parameterized case builds a fresh fixture, so state such as the badge count
 * starts anew per case.
 */
#include "tests/unit/lib/lib_fixture.hpp"

#include "src/device/control.hpp"
#include "src/device/device.hpp"
#include "src/lib/router.hpp"
#include "src/tray/tray.hpp"

#include <gmock/gmock.h>

namespace lumenfold::lib::testing {
namespace {

using shell::Json;
using ::testing::ElementsAre;

using Router = HostPageFixture;

// Names that differ by case, by a trailing blank, by one letter, or that carry a plugin prefix
// make route_command return false, and the respond callback is never run for them.
TEST_F(Router, MatchesNamesExactly) {
    for (const char* name : {"Get_hosts", "get_hosts ", "get_host", "GET_HOSTS", "plugin:app|get_hosts"}) {
        shell::PageCall page_call;
        page_call.command = name;
        bool answered = false;
        page_call.respond = [&](Result<shell::Answer>) { answered = true; };
        EXPECT_FALSE(route_command(*app, page_call)) << name;
        EXPECT_FALSE(answered) << name;
    }
}

struct BadgeCase {
    Json args;
    // Holds only the expected start of the error text, except in the missing-key case, which
    // spells it out in full.
    std::optional<std::string> error; // none: accepted
};

class SetBadgeArguments : public Router, public ::testing::WithParamInterface<BadgeCase> {};

TEST_P(SetBadgeArguments, TakeAnUnsigned32BitCount) {
    const auto& c = GetParam();
    // Preset to 7 so that a refused call can be seen to leave the count alone, and an accepted 0
    // can be seen to overwrite it.
    tray::badge_of(*app).BADGE_COUNT.store(7);
    auto answer = host_call("set_badge", c.args);
    if (!c.error) {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->is_null());
        EXPECT_EQ(tray::badge_of(*app).BADGE_COUNT.load(), c.args["count"].get<std::uint32_t>());
    } else {
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error(), ::testing::StartsWith(*c.error));
        EXPECT_EQ(tray::badge_of(*app).BADGE_COUNT.load(), 7u);
    }
}

// 0 and 4294967295 (2^32 − 1) are the two ends of uint32_t and are accepted. Refused are -1, 1.5,
// 4294967296 (2^32) and the string "3"; every refusal carries the same `count` prefix.
INSTANTIATE_TEST_SUITE_P(
    Counts, SetBadgeArguments,
    ::testing::Values(
        BadgeCase{{{"count", 0}}, std::nullopt}, BadgeCase{{{"count", 4294967295u}}, std::nullopt},
        BadgeCase{{{"count", -1}}, "invalid args `count` for command `set_badge`: "},
        BadgeCase{{{"count", 1.5}}, "invalid args `count` for command `set_badge`: "},
        BadgeCase{{{"count", 4294967296u}}, "invalid args `count` for command `set_badge`: "},
        BadgeCase{{{"count", "3"}}, "invalid args `count` for command `set_badge`: "},
        BadgeCase{Json::object(),
                  "invalid args `count` for command `set_badge`: command set_badge missing required key count"}));

// Tooltip text for a count N is "Lumenfold: N waiting for you", checked with 1 and then 12.
TEST_F(Router, TheTooltipFollowsTheBadge) {
    ASSERT_TRUE(host_call("set_badge", {{"count", 1}}));
    EXPECT_EQ(backend.tray()->tooltip(), "Lumenfold: 1 waiting for you");
    ASSERT_TRUE(host_call("set_badge", {{"count", 12}}));
    EXPECT_EQ(backend.tray()->tooltip(), "Lumenfold: 12 waiting for you");
}

TEST_F(Router, ShowWindowBringsTheMainWindowForward) {
    // Minimized first, so show_window has to both restore and show the window.
    main_window()->minimize();
    auto answer = host_call("show_window");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(main_window()->visible());
    EXPECT_FALSE(main_window()->minimized());
}

// A note is either an object with title, body and an optional or null path, or a three-element
// array. A missing title, a null body, a two-element array, a bare string and a missing note are
// all refused.
TEST_F(Router, NotifyReadsItsNoteAndAnswersNull) {
    EXPECT_TRUE(host_call("notify", {{"note", {{"title", "Done"}, {"body", "b"}, {"path", nullptr}}}}));
    EXPECT_TRUE(host_call("notify", {{"note", Json::array({"Done", "", "/s/1"})}}));
    for (const Json& bad : {Json{{"note", {{"body", "no title"}}}}, Json{{"note", {{"title", "t"}, {"body", nullptr}}}},
                            Json{{"note", Json::array({"t", ""})}}, Json{{"note", "text"}}, Json::object()}) {
        auto refused = host_call("notify", bad);
        ASSERT_FALSE(refused) << bad.dump();
        EXPECT_THAT(refused.error(), ::testing::StartsWith("invalid args `note` for command `notify`: ")) << bad.dump();
    }
    // Only the two accepted notes reach the toast list; none of the five refused ones add a toast.
    ASSERT_TRUE(shown(2));
    EXPECT_EQ(toasts.shown().size(), 2u);
    EXPECT_EQ(toasts.shown()[0].title, "Done");
    EXPECT_EQ(toasts.shown()[1].title, "Done");
}

// speech_start checks its channel before answering: "__CHANNEL__:12" passes and gets the
// Android-only error, an empty ID or "-1" fails the channel check, and a missing onEvent fails
// argument reading.
TEST_F(Router, SpeechAnswersAsThePhoneAppsFeature) {
    EXPECT_EQ(host_call("speech_stop").value(), Json(nullptr));
    EXPECT_EQ(host_call("speech_start", {{"onEvent", "__CHANNEL__:12"}}).error(),
              "Speech to text is built into the Android app only");
    EXPECT_EQ(host_call("speech_start", {{"onEvent", "__CHANNEL__:"}}).error(),
              "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(host_call("speech_start", {{"onEvent", "__CHANNEL__:-1"}}).error(),
              "invalid channel value `__CHANNEL__:-1`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_THAT(host_call("speech_start").error(),
                ::testing::StartsWith("invalid args `onEvent` for command `speech_start`: "));
}

TEST_F(Router, VoiceTypingAnswersAtOnceAndSendsTheKeysLater) {
    EXPECT_EQ(host_call("voice_typing", {{"extra", 1}}).value(), Json(nullptr));
    // The keys are sent after the answer, so the log is polled for up to two seconds until its
    // five entries are there.
    lumenfold::testing::eventually(std::chrono::seconds(2), [&] { return input.log().size() >= 5; });
    EXPECT_THAT(input.log(), ElementsAre("open", "key Meta press", "key 'h' click", "key Meta release", "close"));
    ASSERT_FALSE(clock.sleeps().empty());
    EXPECT_EQ(clock.sleeps().front(), std::chrono::milliseconds(150));
}

// Every case fails; answer is the exact error text expected.
struct FileCase {
    const char* command;
    Json args;
    const char* answer;
};

class FileCommands : public Router, public ::testing::WithParamInterface<FileCase> {};

// A link that passes the check still fails, with the Android-only text; a link that fails the
// check gets its own error.
TEST_P(FileCommands, CheckTheirLinkThenAnswerThatTheyAreThePhoneApps) {
    const auto& c = GetParam();
    auto answer = host_call(c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
}

constexpr const char* ANDROID_ONLY =
    "Saving files in the app is for Android; the desktop app opens them in your browser";

INSTANTIATE_TEST_SUITE_P(
    Links, FileCommands,
    ::testing::Values(
        FileCase{"file_save", {{"url", "http://localhost:4410/files/a.pdf"}, {"name", "a.pdf"}}, ANDROID_ONLY},
        FileCase{"file_open",
                 {{"url", "http://LOCALHOST:4410/files/a.pdf"}, {"name", "a"}, {"mime", nullptr}},
                 ANDROID_ONLY},
        FileCase{"file_save", {{"url", "http://localhost:4410/x/../files/a"}, {"name", "a"}}, ANDROID_ONLY},
        FileCase{
            "file_save", {{"url", "http://localhost:4411/files/a.pdf"}, {"name", "a"}}, "Not a file link from this PC"},
        FileCase{"file_save",
                 {{"url", "https://localhost:4410/files/a.pdf"}, {"name", "a"}},
                 "Not a file link from this PC"},
        FileCase{"file_save", {{"url", "http://localhost:4410/filesx"}, {"name", "a"}}, "Not a file link from this PC"},
        FileCase{"file_save", {{"url", "http://localhost:4410/files"}, {"name", "a"}}, "Not a file link from this PC"},
        FileCase{"file_save", {{"url", "/files/a.pdf"}, {"name", "a"}}, "relative URL without a base"},
        FileCase{"file_save",
                 {{"url", "http://localhost:4410/files/a.pdf"}},
                 "invalid args `name` for command `file_save`: command file_save missing required key name"},
        FileCase{"file_open_saved", {{"uri", "content://media/1"}}, ANDROID_ONLY},
        FileCase{"file_open_saved", {{"uri", "CONTENT://media/1"}}, "Not a saved file"},
        FileCase{"file_open_saved", {{"uri", "content:/"}}, "Not a saved file"},
        FileCase{"file_open_saved", {{"uri", "file:///x"}, {"mime", "text/plain"}}, "Not a saved file"}));

// device_info is null until control is on, and then reports the fake backend's "linux".
// device_action rejects an unknown action and a missing requester. device_stop is refused from the
// host page but allowed from the "indicator" window, and it turns the device off.
TEST_F(Router, DeviceCommandsFollowTheControlSwitch) {
    EXPECT_EQ(host_call("device_info").value(), Json(nullptr));
    auto& device = app->get_state<device::Device>(device::DEVICE_TYPE_PATH);
    device::set_control(device, *app, true);
    auto info = host_call("device_info");
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["platform"], "linux");
    EXPECT_EQ(host_call("device_action", {{"action", "nope"}, {"args", Json::object()}, {"requester", "Ann"}}).error(),
              "Unknown action nope");
    EXPECT_THAT(host_call("device_action", {{"action", "key"}, {"args", Json::object()}}).error(),
                ::testing::StartsWith("invalid args `requester` for command `device_action`"));
    // Stop belongs to the banner window.
    EXPECT_EQ(host_call("device_stop").error(), "Command device_stop not allowed by ACL");
    EXPECT_EQ(call("lumenfold://app/indicator.html", "device_stop", Json::object(), "indicator").value(),
              Json(nullptr));
    EXPECT_FALSE(device.enabled());
}

} // namespace
} // namespace lumenfold::lib::testing
