/*
 * Table-driven check of SemVer::parse. Each row gives a text, whether it must parse, and the
 * fields it must produce. Every accepted text must also come back byte for byte from to_string, so
 * parsing has to keep everything it reads, including empty pre-release and build parts.
 */
#include "platform/shell/context.hpp"

#include <gtest/gtest.h>

namespace lumenfold::shell {
namespace {

struct SemVerCase {
    const char* text;
    bool ok;
    SemVer version;
};

class SemVerParse : public ::testing::TestWithParam<SemVerCase> {};

TEST_P(SemVerParse, ReadsAndWritesBack) {
    const auto& c = GetParam();
    auto parsed = SemVer::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    // For a refused row the expected version is left empty and never compared.
    if (!c.ok) return;
    EXPECT_EQ(*parsed, c.version);
    EXPECT_EQ(parsed->to_string(), c.text);
}

// The refused rows cover a missing part, a leading zero in a number or in a numeric pre-release
// identifier, an empty pre-release or build after its sign, an empty identifier between dots, a
// trailing blank, a prefix letter, and a major number too large to hold.
INSTANTIATE_TEST_SUITE_P(
    Table, SemVerParse,
    ::testing::Values(SemVerCase{"0.1.0", true, {0, 1, 0, "", ""}}, SemVerCase{"10.20.30", true, {10, 20, 30, "", ""}},
                      SemVerCase{"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
                      SemVerCase{"1.0.0+build.5", true, {1, 0, 0, "", "build.5"}},
                      SemVerCase{"1.0.0-rc-1+001", true, {1, 0, 0, "rc-1", "001"}}, SemVerCase{"", false, {}},
                      SemVerCase{"1.0", false, {}}, SemVerCase{"01.0.0", false, {}}, SemVerCase{"1.0.0-", false, {}},
                      SemVerCase{"1.0.0-01", false, {}}, SemVerCase{"1.0.0+", false, {}},
                      SemVerCase{"1.0.0 ", false, {}}, SemVerCase{"v1.0.0", false, {}},
                      SemVerCase{"1.0.0-a..b", false, {}}, SemVerCase{"99999999999999999999.0.0", false, {}}));

} // namespace
} // namespace lumenfold::shell
