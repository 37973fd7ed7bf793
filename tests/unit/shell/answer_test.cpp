// An answer's text must be exactly what the JSON library writes for the same value: the page
// parses that text, and the byte-for-byte checks of the answers (screenshot included) compare
// against it.

#include "platform/shell/answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenfold::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string long_base64() {
    std::string text;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < 300000; ++i) text += alphabet[(i * 7 + i / 13) % alphabet.size()];
    return text + "==";
}

TEST(Answer, WritesWhatTheJsonLibraryWrites) {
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
        std::string("controls \x01\x1f\b\f\n\r\t and DEL \x7f and NUL ") + std::string(1, '\0'),
        "caf\u00e9 \u03b1\u03b2 \u4e2d\u6587 \U0001F600",
        json::array(),
        json::object(),
        json{{"data", long_base64()},
             {"mime", "image/jpeg"},
             {"width", 1568},
             {"height", 882},
             {"screen_width", 3840},
             {"screen_height", 2160}},
        json{{"z", 1}, {"a", json::array({1, "two", nullptr, json::object({{"k\"ey\n", "v"}})})}, {"\u00e9", false}},
        json::array({json::array(), json::array({json::object()})}),
    };
    for (const auto& value : values) {
        EXPECT_EQ(Answer(value).json_text(), value.dump()) << value.dump().substr(0, 80);
        const auto strict = strict_answer(value);
        ASSERT_TRUE(strict) << strict.error();
        EXPECT_EQ(strict->json_text(), value.dump());
    }
}

TEST(Answer, KeepsTheMembersOfAnOrderedValueInTheirOrder) {
    ordered_json value;
    value["status"] = "Running";
    value["address"] = "127.0.0.1:9000";
    value["hosts"] = ordered_json::array({ordered_json{{"b", 1}, {"a", 2}}});
    EXPECT_EQ(Answer(value).json_text(), R"({"status":"Running","address":"127.0.0.1:9000","hosts":[{"b":1,"a":2}]})");
}

// A screenshot's answer is hundreds of kB: it is written into one buffer of about its own size,
// which is what the page's reply then holds, not into one grown to twice that.
TEST(Answer, AScreenshotsTextHoldsAboutTheRoomItNeeds) {
    const json value{{"data", long_base64()}, {"height", 882},        {"mime", "image/jpeg"},
                     {"screen_height", 2160}, {"screen_width", 3840}, {"width", 1568}};
    const auto strict = strict_answer(value);
    ASSERT_TRUE(strict) << strict.error();
    EXPECT_EQ(strict->json_text(), value.dump());
    EXPECT_LT(strict->json_text().capacity(), strict->json_text().size() + 256);
}

TEST(Answer, TextThatIsNotUtf8IsReplacedOrRefused) {
    const json value{{"name", std::string("bad \xff byte")}, {std::string("key \xc3"), 1}};
    EXPECT_EQ(Answer(value).json_text(), value.dump(-1, ' ', false, json::error_handler_t::replace));
    std::string library_error;
    try {
        (void)value.dump();
    } catch (const json::exception& e) {
        library_error = e.what();
    }
    const auto strict = strict_answer(value);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), library_error);
    EXPECT_NE(strict.error().find("UTF-8"), std::string::npos) << strict.error();
}

} // namespace
} // namespace lumenfold::shell
