// The run action on a scripted shell: how output is clipped, how the arguments are read, the
// answer's members in the order the page receives them, the time limit on the application clock,
// and the failures.

#include "src/device/actions/run.hpp"
#include "src/device/actions/run_output.hpp"
#include "src/device/dispatch.hpp"

#include "tests/unit/device/app_fixture.hpp"

#include <string>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string MARK = "\n\xE2\x80\xA6 cut short";
const std::string EURO = "\xE2\x82\xAC"; // three bytes
const std::string FFFD = "\xEF\xBF\xBD";

struct ClipCase {
    const char* name;
    std::string bytes;
    std::string text;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

std::string as(std::size_t n, char c = 'a') { return std::string(n, c); }

fake::ChildScript script(std::string out, std::string err, std::optional<std::int32_t> exit_code,
                         std::size_t waits_before_end = 0) {
    fake::ChildScript s;
    s.out = std::move(out);
    s.err = std::move(err);
    s.exit_code = exit_code;
    s.waits_before_end = waits_before_end;
    return s;
}

class Clipping : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Clipping, GivesTheAnswersText) {
    const std::string clipped = clip_output(GetParam().bytes);
    EXPECT_EQ(clipped.size(), GetParam().text.size());
    EXPECT_TRUE(clipped == GetParam().text)
        << "differs at the end: ..." << clipped.substr(clipped.size() - std::min<std::size_t>(20, clipped.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Clipping,
    ::testing::Values(
        ClipCase{"Empty", "", ""}, ClipCase{"ExactlyTheLimitIsKeptWhole", as(102'400), as(102'400)},
        ClipCase{"OneByteMoreIsCutAtTheLimit", as(102'401), as(102'400) + MARK},
        // A euro sign on bytes 102,399..102,401: the cut falls inside it, so the text ends before.
        ClipCase{"CutInsideACharacterEndsBeforeIt", as(102'399) + EURO + "b", as(102'399) + MARK},
        // The same sign ending exactly at the limit is kept.
        ClipCase{"CharacterEndingAtTheLimitIsKept", as(102'397) + EURO + "b", as(102'397) + EURO + MARK},
        // Four-byte character across the limit.
        ClipCase{"CutInsideAFourByteCharacter", as(102'398) + "\xF0\x9F\x98\x80" + "z", as(102'398) + MARK},
        // One bad byte grows to three: 102,398 bytes in, 102,400 of text out, whole.
        ClipCase{"InvalidByteIsReplaced", as(102'397) + "\xFF", as(102'397) + FFFD},
        // Two bad bytes at the front push the text past the limit although the bytes are not.
        ClipCase{"LimitAppliesAfterReplacement", "\xC0\xC1" + as(102'396), FFFD + FFFD + as(102'394) + MARK},
        // A truncated three-byte sequence is one replacement; an overlong form and a surrogate are
        // replaced byte by byte, as their leads cannot start them.
        ClipCase{"TruncatedSequenceIsOneReplacement",
                 "a\xE2\x82"
                 "b",
                 "a" + FFFD + "b"},
        ClipCase{"OverlongAndSurrogateBytes", "\xE0\x80\x80|\xED\xA0\x80",
                 FFFD + FFFD + FFFD + "|" + FFFD + FFFD + FFFD},
        ClipCase{"ValidTextIsUnchanged", "hi \xC3\xA9 " + EURO + " \xF0\x9F\x98\x80\n",
                 "hi \xC3\xA9 " + EURO + " \xF0\x9F\x98\x80\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader keeps only KEPT_OUTPUT bytes of a longer stream; the text must come out the same.
TEST(KeptOutput, DroppingTheRestChangesNoAnswer) {
    const std::vector<std::string> streams = {
        as(KEPT_OUTPUT + 1),
        as(102'399) + EURO + as(100),
        as(102'398) + "\xF0\x9F\x98\x80" + as(50),
        as(102'400) + "\xFF\xFE" + as(40),
        as(102'390) + std::string(30, '\x80'),
        as(KEPT_OUTPUT - 2) + EURO + EURO,
        std::string(KEPT_OUTPUT + 9, '\xE2'),
    };
    for (const auto& stream : streams)
        EXPECT_EQ(clip_output(std::string_view(stream).substr(0, KEPT_OUTPUT)), clip_output(stream)) << stream.size();
}

class RunAction : public testing::AppFixture {
protected:
    ActionResult run(const Json& args) { return dispatch_action(*app, "run", args); }
};

TEST_F(RunAction, AnswersExitCodeAndOutputInTheirKeyOrder) {
    processes.set_script(script("hi\n", "warn\n", 3));
    auto answer = run(Json{{"command", "echo hi"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"exit_code":3,"stderr":"warn\n","stdout":"hi\n","timed_out":false})");
}

TEST_F(RunAction, ReadsItsArgumentsLeniently) {
    EXPECT_EQ(run(Json::object()).error(), "command is required");
    EXPECT_EQ(run(Json{{"command", 5}}).error(), "command is required");
    EXPECT_EQ(run(Json::array({"ls"})).error(), "command is required");
    EXPECT_TRUE(processes.starts().empty());

    for (const Json& cwd : {Json(""), Json(7), Json(nullptr), Json::object()})
        ASSERT_TRUE(run(Json{{"command", ""}, {"cwd", cwd}})) << cwd.dump();
    ASSERT_TRUE(run(Json{{"command", "pwd"}, {"cwd", "/tmp/a b"}}));
    const auto starts = processes.starts();
    ASSERT_EQ(starts.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(starts[i].argv, (std::vector<std::string>{"sh", "-c", ""}));
        EXPECT_EQ(starts[i].cwd, std::nullopt) << i;
    }
    EXPECT_EQ(starts[4].argv, (std::vector<std::string>{"sh", "-c", "pwd"}));
    EXPECT_EQ(starts[4].cwd, std::filesystem::path("/tmp/a b"));
}

TEST_F(RunAction, AStartThatFailsIsAnsweredWithItsReason) {
    processes.set_start_failure("No such file or directory (os error 2)");
    EXPECT_EQ(run(Json{{"command", "ls"}, {"cwd", "/nowhere"}}).error(),
              "Can't start the command: No such file or directory (os error 2)");
}

TEST_F(RunAction, ItsLimitRunsOnTheApplicationClockAndStopsOnlyWhenPassed) {
    processes.set_script(script("partial", "", std::nullopt));
    processes.on_wait([this](std::chrono::milliseconds d) { clock.advance(d); });
    auto answer = run(Json{{"command", "sleep 200"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"exit_code":null,"stderr":"","stdout":"partial","timed_out":true})");
    // 2,400 waits of 50 ms reach exactly 120 s, which is not yet past the limit.
    EXPECT_EQ(processes.waits(), std::vector<std::chrono::milliseconds>(2'401, 50ms));
    EXPECT_EQ(processes.kills(), 1u);
}

TEST_F(RunAction, AShellEndingJustBeforeTheLimitIsNotStopped) {
    processes.set_script(script("", "", 0, 2'400));
    processes.on_wait([this](std::chrono::milliseconds d) { clock.advance(d); });
    auto answer = run(Json{{"command", "sleep 119"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["exit_code"], 0);
    EXPECT_EQ((*answer)["timed_out"], false);
    EXPECT_EQ(processes.kills(), 0u);
}

TEST_F(RunAction, AFailedWaitIsAnsweredWithItsTextAlone) {
    auto failing = script("", "", 0);
    failing.wait_failure = "No child processes (os error 10)";
    processes.set_script(failing);
    EXPECT_EQ(run(Json{{"command", "true"}}).error(), "No child processes (os error 10)");
    EXPECT_EQ(processes.kills(), 0u);
}

TEST_F(RunAction, WithoutAProcessFacilityNothingStarts) {
    auto answer = run_command(nullptr, clock, Json{{"command", "true"}});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Can't start the command: ")) << answer.error();
}

} // namespace
} // namespace lumenfold::device
