/*
 * Checks LF_TRY and LF_TRY_PREFIXED on Result and Status. A success is unwrapped into the caller's
 * value and the first failure is returned from the enclosing function. A prefix expression is
 * built only when something fails. Move-only values and empty optionals come through as values.
 */
#include "platform/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lumenfold {
namespace {

Result<int> number(bool ok) {
    if (!ok) return fail("no number");
    return 4;
}

Status step(bool ok) {
    if (!ok) return fail("step failed");
    return {};
}

// The value is move-only, so LF_TRY_PREFIXED has to move it out rather than copy it.
Result<std::unique_ptr<int>> owned(bool ok) {
    if (!ok) return fail("nothing owned");
    return std::make_unique<int>(3);
}

// Adds up what three fallible calls give, stopping at the first failure.
Result<int> sum(bool a, bool b, bool c, int& prefixes_built) {
    const int n = LF_TRY(number(a));
    LF_TRY(step(b));
    auto prefix = [&prefixes_built] {
        ++prefixes_built;
        return std::string("while owning: ");
    };
    // prefix() runs only when owned() fails: the cases expect one prefix built when c alone is
    // false and none otherwise.
    std::unique_ptr<int> p = LF_TRY_PREFIXED(prefix(), owned(c));
    // On full success this is 4 + 3 = 7.
    return n + *p;
}

TEST(Try, PassesValuesOnAndStopsAtTheFirstError) {
    struct Case {
        bool a, b, c;
        Result<int> want;
        int prefixes;
    };
    // With a, b and c all false the error is "no number", so the later calls are never reached.
    const Case cases[] = {
        {true, true, true, 7, 0},
        {false, false, false, fail("no number"), 0},
        {true, false, false, fail("step failed"), 0},
        {true, true, false, fail("while owning: nothing owned"), 1},
    };
    for (const Case& c : cases) {
        int prefixes = 0;
        EXPECT_EQ(sum(c.a, c.b, c.c, prefixes), c.want) << c.a << c.b << c.c;
        EXPECT_EQ(prefixes, c.prefixes) << c.a << c.b << c.c;
    }
}

TEST(Try, HandsOnIntoAStatusAndKeepsAnEmptyOptional) {
    auto checked = [](bool ok) -> Status {
        // The int that LF_TRY yields is dropped; a failure still returns from this Status lambda
        // with its text.
        LF_TRY(number(ok));
        return {};
    };
    EXPECT_TRUE(checked(true));
    EXPECT_EQ(checked(false).error(), "no number");

    auto maybe = []() -> Result<std::optional<int>> { return std::optional<int>{}; };
    // An empty optional inside a successful Result is a value, not a failure, so has_value() gives
    // false.
    auto unwrap = [&]() -> Result<bool> { return LF_TRY(maybe()).has_value(); };
    EXPECT_EQ(unwrap(), false);
}

} // namespace
} // namespace lumenfold
