// The start-up's fatal stop as the user sees it: one line on standard error and exit status 101,
// whether building the application context failed or threw.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/os/fatal.hpp"
#include "src/lib/app.hpp"
#include "src/lib/context.hpp"

#include <stdexcept>

namespace lumenfold::lib {
namespace {

using ::testing::ExitedWithCode;
using ::testing::StrEq;

// One way for building the context to fail: a name for the generated test, the builder to run, and
// the exact text expected on standard error.
struct StopCase {
    const char* name;
    std::function<Result<shell::AppContext>()> build;
    const char* line;
};

class ContextDeathTest : public ::testing::TestWithParam<StopCase> {};

// EXPECT_EXIT runs build_context in a child process. The child must exit with status 101, and its
// standard error must equal the whole line, newline included.
TEST_P(ContextDeathTest, EndsInOneLineAndStatus101) {
    const auto& c = GetParam();
    EXPECT_EXIT((void)build_context(c.build), ExitedWithCode(101), StrEq(c.line));
}

// The cases cover a returned error, a thrown std::exception whose what() text is used, and a
// thrown non-exception value reported as unknown exception. All three share the same prefix.
INSTANTIATE_TEST_SUITE_P(
    Failures, ContextDeathTest,
    ::testing::Values(
        StopCase{"registry_fails_to_load",
                 [] { return Result<shell::AppContext>(fail("the built-in permission registry is invalid: x")); },
                 "The generated application context failed during creation: "
                 "the built-in permission registry is invalid: x\n"},
        StopCase{"exception", []() -> Result<shell::AppContext> { throw std::runtime_error("no memory for the icon"); },
                 "The generated application context failed during creation: no memory for the icon\n"},
        StopCase{"not_an_exception_class", []() -> Result<shell::AppContext> { throw 7; },
                 "The generated application context failed during creation: unknown exception\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a builder that succeeds, build_context hands back the context instead of stopping.
TEST(Context, TheProgramsOwnContextIsBuilt) {
    const auto context = build_context([] { return lib::build_app_context("linux"); });
    EXPECT_EQ(context.package.name, "Lumenfold");
    EXPECT_TRUE(context.registry);
}

TEST(FatalStopDeathTest, IsOneLineAndStatus101) {
    EXPECT_EXIT(os::fatal_stop("failed to spawn thread"), ExitedWithCode(101), StrEq("failed to spawn thread\n"));
}

// EXPECT_DEATH matches standard error as a regular expression, so the parentheses are escaped and
// the line number is left open. The message must still name the condition, the text and the file.
TEST(AssertionDeathTest, NamesTheConditionAndAborts) {
    const int granted = 0;
    EXPECT_DEATH(LF_ASSERT(granted == 1, "host grant refused: x"),
                 "assertion failed: granted == 1: host grant refused: x \\(.*fatal_stop_test.cpp:[0-9]+\\)");
}

} // namespace
} // namespace lumenfold::lib
