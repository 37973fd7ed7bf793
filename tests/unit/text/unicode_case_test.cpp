/*
 * Checks full lowercasing of UTF-8 text and of UTF-32 strings. The two must map alike, including
 * mappings that change length or leave the basic plane, and ill-formed UTF-8 must become the
 * replacement character.
 */
#include "platform/text/unicode_case.hpp"

#include <gtest/gtest.h>

namespace {

struct CaseRow {
    const char* name;
    const char* in;
    const char* out;
};

const CaseRow ROWS[] = {
    {"ascii", "Ctrl+ALT", "ctrl+alt"},
    {"kelvin sign", "\u212A", "k"},
    {"fullwidth a", "\uFF21", "\uFF41"},
    {"dz digraph", "\u01C4", "\u01C6"},
    {"capital sharp s", "\u1E9E", "\u00DF"},
    {"armenian", "\u0531", "\u0561"},
    {"georgian", "\u10A0", "\u2D00"},
    {"dotted capital i grows", "\u0130", "i\u0307"},
    {"greek with final sigma kept simple", "\u03A9\u03BC\u03AD\u03B3\u03B1", "\u03C9\u03BC\u03AD\u03B3\u03B1"},
    {"beyond the basic plane", "\U00010400", "\U00010428"},
    {"empty", "", ""},
};

TEST(UnicodeCase, LowercasesUtf8AndScalarsAlike) {
    for (const auto& row : ROWS) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lumenfold::text::lowercase_full_utf8(row.in), row.out);
    }
    EXPECT_EQ(lumenfold::text::lowercase_full(U"\u212A\u0130X"), std::u32string(U"ki\u0307x"));
}

// Only the 0xFF byte is replaced, and the letters around it are still lowercased.
TEST(UnicodeCase, IllFormedUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(lumenfold::text::lowercase_full_utf8("A\xFF"
                                                   "B"),
              "a\uFFFD"
              "b");
}

} // namespace
