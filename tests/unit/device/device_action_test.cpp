/*
 * Tests device_action, the command entry that checks the control switch, writes an action log
 * line, stamps the last action time, raises the indicator banner for the requester and then runs
 * the dispatcher. Each test switches control on through set_control where it needs to. It drives
 * the command through call, which turns the callback's answer into a Result by way of a promise.
 * Afterwards it inspects the fake banner window, the recorded input operations and the two log
 * files.
 */
#include "src/device/device_action.hpp"

#include "src/indicator/banner_window.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/unit/device/app_fixture.hpp"

#include "src/indicator/indicator.hpp"

#include <chrono>
#include <future>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;

class DeviceAction : public testing::AppFixture {
protected:
    // Runs the command as the router does and waits for its answer.
    Result<Json> call(std::string action, Json args, std::string requester) {
        // The promise is shared with the callback so that it stays alive if the answer arrives
        // after the wait below has given up and this frame has returned.
        auto answer = std::make_shared<std::promise<Result<Json>>>();
        auto future = answer->get_future();
        device_action(*app, std::move(action), std::move(args), std::move(requester),
                      [answer](Result<shell::Answer> result) { answer->set_value(fake::read_answer(result)); });
        // Ten seconds bounds a callback that is never invoked, so the test fails with "no answer"
        // instead of hanging.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return fail("no answer");
        return future.get();
    }

    // Expected log lines begin with the fake clock's Unix seconds, so they are built from the same
    // clock instead of a fixed number.
    std::string seconds() { return std::to_string(clock.unix_seconds()); }
};

TEST_F(DeviceAction, RefusedWhileControlIsOffWithoutATrace) {
    // An unknown name is included: with control off the refusal comes before any dispatch, so even
    // "nonsense" gets the switched-off message instead of an unknown-action error.
    for (const char* action : {"type", "key", "screenshot", "nonsense"}) {
        auto result = call(action, Json{{"text", "a"}, {"keys", "a"}}, "Ann");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Control of this computer is switched off");
    }
    // A refusal leaves no trace: no action log file, no last-action stamp, no banner window and no
    // input session.
    EXPECT_FALSE(std::filesystem::exists(log_dir() / "device-actions.log"));
    EXPECT_FALSE(last_action().has_value());
    EXPECT_EQ(backend.fake_window("indicator"), nullptr);
    EXPECT_EQ(recording.log.opened, 0);
}

TEST_F(DeviceAction, LogsStampsShowsRunsAndAnswers) {
    set_control(true);
    // The requester holds a control character and a newline, and the log shows it as "Ann". The
    // text has two code points, one outside ASCII, so the count is 2 characters and not its byte
    // length.
    auto result = call("type", Json{{"text", "h\u00e9"}}, "A\x07n\nn");
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());

    EXPECT_EQ(action_log(), seconds() + " Ann: typed 2 characters\n");
    EXPECT_NE(shell_log().find("[lumenfold_lib::device] [device] Ann: typed 2 characters"), std::string::npos);
    // The last-action stamp uses the monotonic clock, while the log line uses Unix seconds.
    EXPECT_EQ(last_action(), clock.monotonic_now());
    // Each code point becomes a press (+) and a release (-) inside one open, send, close session.
    EXPECT_EQ(recording.log.ops, (std::vector<std::string>{"open", "send +U+0068 -U+0068 +U+00E9 -U+00E9", "close"}));

    auto banner = backend.fake_window("indicator");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->visible());
    EXPECT_FALSE(banner->focused());
    ASSERT_FALSE(banner->evals().empty());
    EXPECT_EQ(banner->evals().back(), indicator::requester_script("Ann"));
}

TEST_F(DeviceAction, EveryActionFindsTheBannerUpForItsRequester) {
    set_control(true);
    ASSERT_TRUE(call("key", Json{{"keys", "a"}}, "Ann"));
    auto banner = backend.fake_window("indicator");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->visible());
    EXPECT_EQ(banner->show_count(), 1u);

    // Already up for Ann: shown again all the same, while the action runs.
    ASSERT_TRUE(call("key", Json{{"keys", "b"}}, "Ann"));
    // The repeated show may land after the answer, so the count is polled until it reaches two.
    lumenfold::testing::eventually(std::chrono::seconds(10), [&] { return banner->show_count() >= 2; });
    EXPECT_EQ(banner->show_count(), 2u);
    EXPECT_EQ(banner->evals().back(), indicator::requester_script("Ann"));

    // Hidden (the watchdog, control switched off and on): up again before the action answers.
    indicator::hide_indicator(*app);
    ASSERT_TRUE(call("key", Json{{"keys", "c"}}, "Ann"));
    EXPECT_TRUE(banner->visible());
    EXPECT_EQ(banner->show_count(), 3u);

    // Another requester: handed over before the action answers.
    ASSERT_TRUE(call("key", Json{{"keys", "d"}}, "Bob"));
    EXPECT_EQ(banner->evals().back(), indicator::requester_script("Bob"));
    EXPECT_EQ(banner->show_count(), 4u);
    // Four actions opened four input sessions: each action opens its own.
    EXPECT_EQ(recording.log.opened, 4);
}

TEST_F(DeviceAction, DispatcherFailuresPassUnchangedAndAreLoggedFirst) {
    set_control(true);
    // Action names are case sensitive, so "Screenshot" is unknown to the dispatcher.
    auto unknown = call("Screenshot", Json::object(), "");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown action Screenshot");

    auto bad_keys = call("key", Json::object(), "");
    ASSERT_FALSE(bad_keys);
    EXPECT_EQ(bad_keys.error(), "keys is required");

    // Both failures were logged before dispatch: the unknown name as the bare action, and the key
    // action with no keys as "pressed " with nothing after it. The empty requester leaves nothing
    // before the colon.
    EXPECT_EQ(action_log(), seconds() + " : Screenshot\n" + seconds() + " : pressed \n");
    EXPECT_NE(shell_log().find("[device] : pressed "), std::string::npos);
}

TEST_F(DeviceAction, TheActionRunsEvenWhenTheBannerCannotBeBuilt) {
    set_control(true);
    // Every window creation now fails, so the banner can never appear, yet both actions still run.
    backend.fail_create_window("no display");
    ASSERT_TRUE(call("key", Json{{"keys", "a"}}, "Ann"));
    ASSERT_TRUE(call("key", Json{{"keys", "b"}}, "Ann"));
    EXPECT_EQ(recording.log.opened, 2);
    const std::string warning = "[lumenfold_lib::indicator] [indicator] could not create the banner: no display";
    const std::string log = shell_log();
    const auto first = log.find(warning);
    ASSERT_NE(first, std::string::npos);
    // A second warning shows that the failure is not remembered and the next action tries to build
    // the banner again.
    EXPECT_NE(log.find(warning, first + 1), std::string::npos) << "each action tries again";
}

} // namespace
} // namespace lumenfold::device
