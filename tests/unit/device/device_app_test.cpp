/*
 * Tests the device state and what surrounds it through a built fake application: loading and
 * saving device.json, the action log, the control switch with its event and tray updates, the
 * device description and screenshots. The DeviceApp fixture supplies the fake folders, clock,
 * random source, screens and backend. build_app or build_app_with_device must run before any call
 * that takes the application. The Control fixture registers a listener for the device-changed
 * event in SetUp, so that each switch can be checked against the file's content at the moment the
 * event arrived.
 */
#include "src/device/action_log.hpp"
#include "src/device/actions/screenshot.hpp"
#include "src/device/control.hpp"
#include "src/device/device_store.hpp"
#include "src/device/info.hpp"
#include "tests/unit/device/device_app.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumenfold::device {
namespace {

using shell::Json;
using testing::DeviceApp;
using testing::neighbour_calls;
using testing::read_text;

// ---- load_device and save_device ----

class LoadDevice : public DeviceApp {
protected:
    // Wraps load_device so that a failure is reported with its error text and the test gets null,
    // which the caller's ASSERT then stops on.
    std::shared_ptr<Device> load() {
        auto loaded = load_device(*app);
        EXPECT_TRUE(loaded) << loaded.error();
        return loaded ? *loaded : nullptr;
    }
    // Copies saved while holding saved_mutex, so the copy is never taken halfway through a write.
    static Saved saved_of(const Device& d) {
        std::lock_guard lock(d.saved_mutex);
        return d.saved;
    }
};

TEST_F(LoadDevice, FirstStartMakesAndSavesNewSettings) {
    build_app();
    auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->path, device_file());
    const Saved saved = saved_of(*loaded);
    // A new id is 32 lowercase hex digits, with version digit 4 at index 12 and a variant digit of
    // 8, 9, a or b at index 16: a random UUID without dashes.
    ASSERT_EQ(saved.id.size(), 32u);
    EXPECT_EQ(saved.id.find_first_not_of("0123456789abcdef"), std::string::npos) << saved.id;
    EXPECT_EQ(saved.id[12], '4');
    EXPECT_NE(std::string("89ab").find(saved.id[16]), std::string::npos) << saved.id;
    // The name comes from the COMPUTERNAME variable the fixture set, and control starts off.
    EXPECT_EQ(saved.name, "DESK-7");
    EXPECT_FALSE(saved.enabled);
    // Fresh settings are written at once, so a later start loads the same id instead of drawing
    // another.
    EXPECT_EQ(read_text(device_file()), saved_text(saved));
    EXPECT_TRUE(loaded->frames.empty());
    EXPECT_FALSE(loaded->last_action);
}

TEST_F(LoadDevice, UsableFilesLoadAndAreRewrittenInTheirLayout) {
    struct Case {
        const char* text;
        Saved expected;
    };
    // Unknown keys are ignored, an empty name is kept, and a three-element array is read in id,
    // name, enabled order. In each case the file is rewritten in saved_text's layout.
    const Case cases[] = {
        {R"({"id":"abc","name":"PC","enabled":true,"extra":1})", {"abc", "PC", true}},
        {R"({"id":"abc","name":"","enabled":true})", {"abc", "", true}},
        {R"(["abc","PC",false])", {"abc", "PC", false}},
        // A member under another key is skipped whatever it holds, a repeated key inside included.
        {R"({"meta":{"enabled":false,"enabled":true},"id":"abc","name":"PC","enabled":true})", {"abc", "PC", true}},
    };
    build_app();
    for (const Case& c : cases) {
        write_text(device_file(), c.text);
        auto loaded = load();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(saved_of(*loaded), c.expected) << c.text;
        EXPECT_EQ(read_text(device_file()), saved_text(c.expected)) << c.text;
    }
}

TEST_F(LoadDevice, UnusableFilesGiveNewSettingsWrittenAtOnce) {
    build_app();
    // Each of these texts is unusable: a non-boolean enabled, the object preceded by extra bytes,
    // an empty file and a JSON null. Each gives fresh settings and a rewritten file instead of a
    // load error.
    for (const char* text : {R"({"id":"abc","name":"PC","enabled":"yes"})",
                             "\xEF\xBB\xBF{\"id\":\"abc\",\"name\":\"PC\",\"enabled\":false}", "", "null"}) {
        write_text(device_file(), text);
        auto loaded = load();
        ASSERT_TRUE(loaded);
        const Saved saved = saved_of(*loaded);
        EXPECT_NE(saved.id, "abc") << text;
        EXPECT_EQ(saved.id.size(), 32u) << text;
        EXPECT_EQ(saved.name, "DESK-7") << text;
        EXPECT_FALSE(saved.enabled) << text;
        EXPECT_EQ(read_text(device_file()), saved_text(saved)) << text;
    }
}

TEST_F(LoadDevice, WithoutADataFolderNothingIsReadOrWrittenAndEachStartHasANewId) {
    // Without a roaming folder there is no path, so nothing is persisted and each load draws a new
    // id.
    folders.fail_roaming("no home folder");
    build_app();
    auto first = load();
    auto second = load();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->path);
    EXPECT_NE(saved_of(*first).id, saved_of(*second).id);
    // Not even the application's folder is created.
    EXPECT_FALSE(std::filesystem::exists(folders.root() / "roaming" / "com.corvantis.lumenfold"));
}

TEST_F(LoadDevice, AFailingRandomSourceFailsOnlyWhenNewSettingsAreNeeded) {
    build_app_with_device({"x", "y", false}); // the shell makes its own key from the source first
    // With the random source failing and no usable file, a new id is needed and load_device
    // returns the source's error as it is. Once a usable file exists, no randomness is needed and
    // loading succeeds.
    random.set_failure("getrandom failed");
    auto failed = load_device(*app);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "getrandom failed");

    write_text(device_file(), R"({"id":"abc","name":"PC","enabled":false})");
    EXPECT_TRUE(load_device(*app));
}

TEST_F(LoadDevice, SavingReplacesTheFileWithoutLeavingATemporaryFile) {
    build_app_with_device({"abc", "PC", false});
    // The 5000-byte file is longer than the new text, so leftover bytes would show if the save
    // only overwrote the start of the file.
    write_text(device_file(), std::string(5000, 'x'));
    save_device(*device);
    EXPECT_EQ(read_text(device_file()), saved_text({"abc", "PC", false}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(device_file().parent_path()))
        names.push_back(entry.path().filename().string());
    // Only device.json remains, so no file used along the way is left behind.
    EXPECT_EQ(names, std::vector<std::string>{"device.json"});
}

TEST_F(LoadDevice, ASaveThatCannotWriteIsIgnored) {
    build_app_with_device({"abc", "PC", true});
    // A regular file named blocker makes any path beneath it unwritable, so this save must fail.
    write_text(data_dir() / "blocker", "a file where a folder should be");
    device->path = data_dir() / "blocker" / "device.json";
    save_device(*device);
    // The failed save returns normally and leaves the in-memory state as it was.
    EXPECT_TRUE(control_on());
    device->path.reset();
    save_device(*device); // no path: nothing happens
}

// ---- log_device_action ----

TEST_F(DeviceApp, ActionLogWritesTheMessageThenAppendsOneLinePerEntry) {
    build_app();
    // A fixed Unix time makes every line's prefix predictable.
    clock.set_unix_seconds(1'700'000'123);
    log_device_action(*app, "settings", "control switched ON");
    log_device_action(*app, "", "screenshot");
    log_device_action(*app, "Ann", "ran: a\nb");
    // Each entry is the seconds, a space, the requester, a colon, a space, the message and a
    // newline. An empty requester leaves nothing before the colon, and a newline inside the
    // message is written as it is.
    EXPECT_EQ(action_log(),
              "1700000123 settings: control switched ON\n1700000123 : screenshot\n1700000123 Ann: ran: a\nb\n");
    // The same entry also goes to the shell log at INFO level under the device target.
    const std::string log = shell_log();
    EXPECT_NE(log.find("[INFO][lumenfold_lib::device] [device] settings: control switched ON"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO][lumenfold_lib::device] [device] : screenshot"), std::string::npos) << log;
}

TEST_F(DeviceApp, ActionLogWithoutALogFolderStillLogsTheMessage) {
    // Without a local folder there is no log folder. The call must return normally and create no
    // action log file anywhere under the fake folders.
    folders.fail_local("no local folder");
    build_app();
    log_device_action(*app, "settings", "control switched OFF"); // must neither fail nor crash
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.root()))
        EXPECT_NE(entry.path().filename(), "device-actions.log") << entry.path();
}

// ---- set_control and device_stop ----

class Control : public DeviceApp {
protected:
    void SetUp() override {
        DeviceApp::SetUp();
        build_app_with_device({"abc", "PC", false});
        // Registered after the device is built, so only the switches a test makes are recorded.
        app->listen(DEVICE_CHANGED_EVENT, [this](const Json& payload) {
            // What the file holds when the event arrives shows that the save came first.
            events.push_back(payload);
            file_at_event.push_back(read_text(device_file()));
        });
    }
    std::vector<Json> events;
    std::vector<std::string> file_at_event;
};

TEST_F(Control, SwitchingSavesLogsAndTellsTheListeners) {
    // Turning control on does not hide the indicator; turning it off hides it once.
    set_control(*device, *app, true);
    EXPECT_TRUE(control_on());
    EXPECT_EQ(read_text(device_file()), saved_text({"abc", "PC", true}));
    EXPECT_EQ(events, std::vector<Json>{Json(true)});
    EXPECT_EQ(file_at_event.at(0), saved_text({"abc", "PC", true}));
    EXPECT_EQ(neighbour_calls().hide_indicator, 0);

    set_control(*device, *app, false);
    EXPECT_FALSE(control_on());
    EXPECT_EQ(events, (std::vector<Json>{Json(true), Json(false)}));
    EXPECT_EQ(neighbour_calls().hide_indicator, 1);
    // Both lines carry the fixture clock's time, since this test never sets it.
    EXPECT_EQ(action_log(), "1800000000 settings: control switched ON\n1800000000 settings: control switched OFF\n");
}

// Stopping an already-off device does not cut anything short: it saves, logs, emits false and
// hides the indicator anyway, and it answers JSON null.
TEST_F(Control, StopWhileOffRunsEveryStepAgain) {
    auto answer = device_stop(*app);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json(nullptr));
    EXPECT_EQ(events, std::vector<Json>{Json(false)});
    EXPECT_EQ(action_log(), "1800000000 settings: control switched OFF\n");
    EXPECT_EQ(read_text(device_file()), saved_text({"abc", "PC", false}));
    EXPECT_EQ(neighbour_calls().hide_indicator, 1);
}

TEST_F(Control, WithATraySwitchingSetsTheCheckAndTooltip) {
    ASSERT_TRUE(tray::build_tray(*app));
    // The two waiting items appear in the tooltip, and the control suffix is added only while
    // control is on.
    tray::badge_of(*app).BADGE_COUNT.store(2);
    set_control(*device, *app, true);
    auto state = backend.tray();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->check_item("control")->checked());
    EXPECT_EQ(state->tooltip(), "Lumenfold: 2 waiting for you (Claude may control this computer)");
    set_control(*device, *app, false);
    EXPECT_FALSE(state->check_item("control")->checked());
    EXPECT_EQ(state->tooltip(), "Lumenfold: 2 waiting for you");
}

TEST_F(Control, AFailingCheckItemStillRefreshesTheTooltip) {
    ASSERT_TRUE(tray::build_tray(*app));
    auto state = backend.tray();
    // The check item refuses to change, but the tooltip update must still follow. With no waiting
    // count, the tooltip starts with the bare name.
    state->check_item("control")->set_failure("gone");
    set_control(*device, *app, true);
    EXPECT_EQ(state->tooltip(), "Lumenfold (Claude may control this computer)");
}

// ---- device_info ----

class DeviceInfo : public DeviceApp {
protected:
    void SetUp() override {
        DeviceApp::SetUp();
        build_app_with_device({"abc", "PC", true});
    }
    static fake::FakeMonitor monitor(os::MonitorId id, bool primary, std::uint32_t w, std::uint32_t h) {
        fake::FakeMonitor m;
        m.id = id;
        m.primary = primary;
        m.mode = {0, 0, w, h};
        return m;
    }
};

TEST_F(DeviceInfo, NullWhileControlIsOffWithoutListingScreens) {
    // Writing the field directly bypasses set_control, so no save or event happens.
    device->saved.enabled = false;
    auto answer = device_info(*app);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json(nullptr));
    // While control is off, the monitors are not even listed.
    EXPECT_EQ(screens.list_calls(), 0);
}

TEST_F(DeviceInfo, DescribesTheComputerWithThePrimaryScreenFirst) {
    // The primary monitor is listed second but comes out first with index 0, so indexes are
    // positions in the answer and not monitor ids.
    screens.set_monitors({monitor(1, false, 1024, 768), monitor(2, true, 1920, 1080)});
    auto answer = device_info(*app);
    ASSERT_TRUE(answer);
    EXPECT_EQ(
        answer->dump(),
        R"({"capabilities":["screen","input","files","clipboard","shell"],"id":"abc","name":"PC","platform":"linux",)"
        R"("screens":[{"height":1080,"index":0,"primary":true,"width":1920},)"
        R"({"height":768,"index":1,"primary":false,"width":1024}]})");
}

// When the primary query fails, the monitor counts as not primary, so nothing is moved and the
// listed order stays.
TEST_F(DeviceInfo, FailedPrimaryQueriesKeepTheListedOrder) {
    auto a = monitor(1, true, 800, 600);
    a.primary_error = "no answer";
    auto b = monitor(2, false, 640, 480);
    b.primary_error = "no answer";
    screens.set_monitors({a, b});
    auto answer = device_info(*app);
    ASSERT_TRUE(answer);
    EXPECT_EQ(
        (*answer)["screens"].dump(),
        R"([{"height":600,"index":0,"primary":false,"width":800},{"height":480,"index":1,"primary":false,"width":640}])");
}

// A single monitor whose mode cannot be read empties the whole list instead of dropping that one
// monitor, and the rest of the description still comes back.
TEST_F(DeviceInfo, OneUnreadableSizeOrAFailedListingEmptiesTheScreens) {
    auto broken = monitor(2, false, 800, 600);
    broken.mode_error = "mode unreadable";
    screens.set_monitors({monitor(1, true, 1920, 1080), broken, monitor(3, false, 800, 600)});
    auto answer = device_info(*app);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["screens"], Json::array());
    EXPECT_EQ((*answer)["id"], "abc");

    screens.set_monitors({monitor(1, true, 1920, 1080)});
    // A failed listing likewise gives an empty array and not an error.
    screens.fail_list("no display");
    answer = device_info(*app);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["screens"], Json::array());
}

// ---- the screenshot through the application handle ----

TEST_F(DeviceInfo, ScreenshotNumbersScreensLikeTheDescription) {
    // The primary is the right-hand monitor at x 1024. Screen 0 picks it as device_info does, so
    // the capture asks for 1024, 0, 800, 600.
    fake::FakeMonitor left = monitor(1, false, 1024, 768);
    fake::FakeMonitor right = monitor(2, true, 800, 600);
    right.mode.x = 1024;
    screens.set_monitors({left, right});
    auto shot = capture_screenshot(*device, *app, Json{{"screen", 0}});
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ((*shot)["screen_width"], 800);
    EXPECT_EQ(screens.captures(), (std::vector<fake::CaptureRequest>{{1024, 0, 800, 600}}));
    auto again = capture_screenshot(*device, *app, Json{{"screen", 1}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["screen_width"], 1024);
    std::lock_guard lock(device->frames_mutex);
    // Each capture records a frame in capture order, starting with its screen index and ending
    // with that screen's left and top.
    EXPECT_EQ(device->frames, (std::vector<ScreenFrame>{{0, 1.0, 1.0, 1024, 0}, {1, 1.0, 1.0, 0, 0}}));
}

} // namespace
} // namespace lumenfold::device
