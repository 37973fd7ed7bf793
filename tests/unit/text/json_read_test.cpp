/*
 * Checks read_json against the nlohmann JSON library. For the texts the library accepts, read_json
 * must produce an equal value with the same dump and the same type. For the texts the library
 * refuses, read_json must refuse them too. The file also checks that lone surrogate escapes become
 * replacement characters and raise the lone_surrogates flag, that a multi-megabyte string
 * survives, and that MAX_JSON_DEPTH bounds nesting.
 */
#include "platform/text/json_read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumenfold::text::read_json;
using Json = nlohmann::json;

// Texts that the JSON library reads: ours must make the very same value of each (type and all,
// which its dump does not show for numbers, hence the type check).
const char* const SAME_AS_LIBRARY[] = {
    R"({"cmd":"device_action","args":{"action":"file_write","args":{"data":"SGVsbG8=","name":"a.txt"},"requester":"Ann"}})",
    R"( { "b" : [ 1 , -2 , 3.5 , 1e3 , -0 , 0.0 , true , false , null ] , "a" : {} , "c" : [ ] } )",
    R"({"a":1,"a":2})",
    R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")",
    "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    "1E-400",
    "[[[[[]]]]]",
    "0",
    "\t\r\n0\n",
};

// The table includes one past the unsigned and signed 64-bit limits, where the number type must
// change exactly as the library's does. It also includes a duplicate key, whose surviving value
// must match the library's choice.
TEST(ReadJson, MakesTheLibrarysValue) {
    for (const char* text : SAME_AS_LIBRARY) {
        SCOPED_TRACE(text);
        const auto ours = read_json(text);
        ASSERT_TRUE(ours) << ours.error();
        const Json theirs = Json::parse(text);
        EXPECT_EQ(ours->value, theirs);
        EXPECT_EQ(ours->value.dump(), theirs.dump());
        // None of these texts has a lone surrogate escape, so the flag must stay clear.
        EXPECT_FALSE(ours->lone_surrogates);
        EXPECT_EQ(ours->value.type(), theirs.type());
    }
}

// Texts that the library refuses: ours refuses them too.
const char* const REFUSED[] = {
    "",
    " ",
    "{",
    "[1,]",
    "{\"a\":1,}",
    "{\"a\" 1}",
    "{1:2}",
    "01",
    "-",
    "1.",
    "1e",
    ".5",
    "+1",
    "tru",
    "nul",
    "\"open",
    "\"a\tb\"",
    "\"\\x\"",
    "\"\\u12\"",
    "\"\xC3\"",
    "\"\xC0\xAF\"",
    "\"\xED\xA0\x80\"",
    "\"\xF4\x90\x80\x80\"",
    "\"\xFF\"",
    "1 2",
    "[1] x",
    "1E400",
};

// The library is asked too, so each row is confirmed as invalid JSON and not merely as something
// read_json refuses.
TEST(ReadJson, RefusesWhatTheLibraryRefuses) {
    for (const char* text : REFUSED) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_json(text));
        EXPECT_FALSE(Json::accept(text));
    }
}

// A high surrogate not followed by a low one becomes one replacement character. In the third row
// the second high surrogate still pairs with the low one that follows.
TEST(ReadJson, ReadsLoneSurrogatesAsReplacementCharacters) {
    const struct {
        const char* text;
        const char* value;
    } rows[] = {
        {R"("a\ud800b")", "a\xEF\xBF\xBD"
                          "b"},
        {R"("\udc00")", "\xEF\xBF\xBD"},
        {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto read = read_json(row.text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->value, Json(row.value));
        EXPECT_TRUE(read->lone_surrogates);
    }
}

TEST(ReadJson, KeepsALongTextWhole) {
    std::string data(3'000'001, 'x');
    // The quote in the middle gets escaped by dump, so the reader must unescape it inside a string
    // of over three million bytes.
    data[1'500'000] = '"';
    const auto read = read_json(R"({"data":)" + Json(data).dump() + "}");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->value["data"], Json(data));
}

TEST(ReadJson, RefusesNestingBeyondItsDepth) {
    const int depth = lumenfold::text::MAX_JSON_DEPTH;
    EXPECT_TRUE(read_json(std::string(depth, '[') + std::string(depth, ']')));
    // Exactly MAX_JSON_DEPTH nested arrays are accepted, and one level more is refused.
    EXPECT_FALSE(read_json(std::string(depth + 1, '[') + std::string(depth + 1, ']')));
}

} // namespace
