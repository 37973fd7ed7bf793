// What the writer gives is what pages parse and what the byte-for-byte checks of answers, events
// and screenshots compare against: it must be exactly what the JSON library writes for the same
// value, except where a carried text stands.

#include "platform/text/json_write.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumenfold::text::carried_json;
using lumenfold::text::compact_json;
using lumenfold::text::json_string;
using lumenfold::text::strict_compact_json;
using nlohmann::json;
using nlohmann::ordered_json;

std::string long_base64() {
    std::string text;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < 300000; ++i) text += alphabet[(i * 7 + i / 13) % alphabet.size()];
    return text + "==";
}

json screenshot_answer() {
    return json{{"data", long_base64()}, {"mime", "image/jpeg"}, {"width", 1568},
                {"height", 882},         {"screen_width", 3840}, {"screen_height", 2160}};
}

const std::string REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD

TEST(JsonWrite, WritesWhatTheJsonLibraryWrites) {
    const std::vector<json> values{
        nullptr,
        true,
        0,
        -17,
        18446744073709551615u,
        0.1,
        -1.5e300,
        1e-7,
        "",
        "plain text with blanks ~ and digits 0123",
        "quote \" backslash \\ slash /",
        "only \"quotes\"",
        "only a backslash: C:\\dir",
        std::string("controls \x01\x1f\b\f\n\r\t and DEL \x7f and NUL ") + std::string(1, '\0'),
        "caf\u00e9 \u03b1\u03b2 \u4e2d\u6587 \U0001F600",
        json::array(),
        json::object(),
        screenshot_answer(),
        json{{"z", 1}, {"a", json::array({1, "two", nullptr, json::object({{"k\"ey\n", "v"}})})}, {"\u00e9", false}},
        json::array({json::array(), json::array({json::object()})}),
        json::binary({1, 2}, 7),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump().substr(0, 80));
        EXPECT_EQ(compact_json(value), value.dump());
        EXPECT_EQ(compact_json(ordered_json(value)), value.dump());
        const auto strict = strict_compact_json(value);
        ASSERT_TRUE(strict) << strict.error();
        EXPECT_EQ(*strict, value.dump());
    }
}

// Each byte alone, in a text and in a key: the ones that the writer copies as they are must be
// the ones the library would have left as they are.
TEST(JsonWrite, WritesEveryByteAsTheLibraryDoes) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text = "a" + std::string(1, static_cast<char>(byte)) + "b";
        const json value{{text, text}};
        EXPECT_EQ(compact_json(value), value.dump(-1, ' ', false, json::error_handler_t::replace)) << byte;
        EXPECT_EQ(json_string(text), json(text).dump(-1, ' ', false, json::error_handler_t::replace)) << byte;
    }
}

TEST(JsonWrite, WritesTheseBytes) {
    const auto carried = carried_json(R"({"b":1,"a":[2, "x"]})");
    struct Case {
        const char* name;
        std::string written;
        std::string expected;
    };
    const Case cases[] = {
        {"members by key", compact_json(json{{"z", 1}, {"a", json{{"y", 2}, {"b", 3}}}}),
         R"({"a":{"b":3,"y":2},"z":1})"},
        {"members as added",
         compact_json(
             ordered_json{{"state", "On"}, {"login_url", nullptr}, {"nested", ordered_json{{"z", 1}, {"a", 2}}}}),
         R"({"state":"On","login_url":null,"nested":{"z":1,"a":2}})"},
        {"escapes in texts and keys", compact_json(json{{"k\"\\\n", "\x01\x1f\b\f\n\r\t\x7f/"}}),
         "{\"k\\\"\\\\\\n\":\"\\u0001\\u001f\\b\\f\\n\\r\\t\x7f/\"}"},
        {"not UTF-8 in a text", compact_json(json("bad \xff byte")), "\"bad " + REPLACEMENT + " byte\""},
        {"not UTF-8 in a key", compact_json(ordered_json{{"key \xc3", 1}}), "{\"key " + REPLACEMENT + "\":1}"},
        {"carried text alone", compact_json(carried), R"({"b":1,"a":[2, "x"]})"},
        {"carried text at depth", compact_json(json{{"ok", true}, {"v", json::array({json{{"in", carried}}, 1})}}),
         R"({"ok":true,"v":[{"in":{"b":1,"a":[2, "x"]}},1]})"},
        {"carried text, strictly", strict_compact_json(json::array({carried})).value_or("failed"),
         R"([{"b":1,"a":[2, "x"]}])"},
        // What a carried text looks like from outside, as a page could send it, is written as the
        // object it is.
        {"a carrier's look-alike", compact_json(json::parse(R"({"bytes":[123,125],"subtype":74})")),
         R"({"bytes":[123,125],"subtype":74})"},
        {"a string", json_string("a \"quoted\"\nline"), R"("a \"quoted\"\nline")"},
        {"a plain string", json_string("key-0123"), R"("key-0123")"},
        {"a key with only quotes", compact_json(json{{"\"k\"", 1}}), R"({"\"k\"":1})"},
        {"a string with only a backslash", json_string("C:\\dir"), R"("C:\\dir")"},
        {"a string not UTF-8", json_string("a\xff"), "\"a" + REPLACEMENT + "\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

TEST(JsonWrite, StrictlyTextThatIsNotUtf8FailsWithTheLibrarysMessage) {
    for (const json& value :
         {json{{"name", "bad \xff byte"}}, json{{"key \xc3", 1}}, json::array({json::array({"deep \xe2\x82"})})}) {
        std::string library_error;
        try {
            (void)value.dump();
        } catch (const json::exception& e) {
            library_error = e.what();
        }
        const auto strict = strict_compact_json(value);
        ASSERT_FALSE(strict) << *strict;
        EXPECT_EQ(strict.error(), library_error);
        EXPECT_NE(strict.error().find("UTF-8"), std::string::npos) << strict.error();
    }
}

// A screenshot's answer is hundreds of kB: it is written into one buffer of about its own size,
// which is what the page's reply then holds, not into one grown to twice that.
TEST(JsonWrite, AScreenshotsTextHoldsAboutTheRoomItNeeds) {
    const auto value = screenshot_answer();
    const auto check = [&](const std::string& written) {
        EXPECT_EQ(written, value.dump());
        EXPECT_LT(written.capacity(), written.size() + 256);
    };
    check(compact_json(value));
    const auto strict = strict_compact_json(value);
    ASSERT_TRUE(strict) << strict.error();
    check(*strict);
}

} // namespace
