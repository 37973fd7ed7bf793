/*
 * Checks replace_all with a table of texts, patterns and replacements.
 */
#include "platform/text/replace_all.hpp"

#include <gtest/gtest.h>

namespace lumenfold::text {
namespace {

TEST(ReplaceAll, ReplacesEveryOccurrenceLeftToRightAndNeverItsOwnOutput) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // "xxx" with "xx" gives "yx" because matches are taken left to right without overlap.
    // Replacing "{a}" with "{a}{a}" shows the output is not scanned again. An empty pattern leaves
    // the text as it is.
    const Case cases[] = {
        {"", "x", "y", ""},       {"abc", "x", "y", "abc"},
        {"x", "x", "", ""},       {"axbxc", "x", "--", "a--b--c"},
        {"xxx", "xx", "y", "yx"}, {"{a}{a}", "{a}", "{a}{a}", "{a}{a}{a}{a}"},
        {"abc", "", "y", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << c.text << " " << c.from;
}

} // namespace
} // namespace lumenfold::text
