#include "platform/shell/args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumenfold::shell {
namespace {

PageCall call_with(std::string command, Json payload) {
    PageCall call;
    call.command = std::move(command);
    call.payload = std::move(payload);
    return call;
}

struct U32Case {
    const char* name;
    Json payload;
    std::optional<std::uint32_t> accepted;
    std::string refusal;
};

class U32Reader : public ::testing::TestWithParam<U32Case> {};

TEST_P(U32Reader, ReadsCountOfSetBadge) {
    const auto& c = GetParam();
    auto result = arg_u32(call_with("set_badge", c.payload), "count");
    if (c.accepted) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, *c.accepted);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, U32Reader,
    ::testing::Values(
        U32Case{"zero", Json{{"count", 0}}, 0u, ""},
        U32Case{"largest", Json{{"count", 4294967295ull}}, 4294967295u, ""},
        U32Case{"page_sent_zero", Json::parse(R"({"count":0})"), 0u, ""},
        U32Case{"page_sent_largest", Json::parse(R"({"count":4294967295})"), 4294967295u, ""},
        U32Case{"page_sent_too_large", Json::parse(R"({"count":4294967296})"), std::nullopt,
                "invalid args `count` for command `set_badge`: invalid value: integer `4294967296`, expected u32"},
        U32Case{"page_sent_exponent", Json::parse(R"({"count":1e3})"), std::nullopt,
                "invalid args `count` for command `set_badge`: invalid type: floating point `1000.0`, expected u32"},
        U32Case{"extra_members_ignored", Json{{"count", 7}, {"other", "x"}}, 7u, ""},
        U32Case{"negative", Json{{"count", -1}}, std::nullopt,
                "invalid args `count` for command `set_badge`: invalid value: integer `-1`, expected u32"},
        U32Case{"fraction", Json{{"count", 1.5}}, std::nullopt,
                "invalid args `count` for command `set_badge`: invalid type: floating point `1.5`, expected u32"},
        U32Case{"too_large", Json{{"count", 4294967296ull}}, std::nullopt,
                "invalid args `count` for command `set_badge`: invalid value: integer `4294967296`, expected u32"},
        U32Case{"string", Json{{"count", "3"}}, std::nullopt,
                "invalid args `count` for command `set_badge`: invalid type: string \"3\", expected u32"},
        U32Case{"null", Json{{"count", nullptr}}, std::nullopt,
                "invalid args `count` for command `set_badge`: invalid type: null, expected u32"},
        U32Case{"boolean", Json{{"count", true}}, std::nullopt,
                "invalid args `count` for command `set_badge`: invalid type: boolean `true`, expected u32"},
        U32Case{"missing", Json::object(), std::nullopt,
                "invalid args `count` for command `set_badge`: command set_badge missing required key count"},
        U32Case{"payload_not_an_object", Json::array({1}), std::nullopt,
                "invalid args `count` for command `set_badge`: command set_badge missing required key count"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    Json payload;
    std::optional<std::string> required; // answer of arg_text, none: refused with `refusal`
    std::string refusal;
    std::optional<std::optional<std::string>> optional; // answer of arg_optional_text, none: refused
};

class TextReaders : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextReaders, ReadUrlOfConnectHost) {
    const auto& c = GetParam();
    const auto call = call_with("connect_host", c.payload);
    auto required = arg_text(call, "url");
    if (c.required) {
        ASSERT_TRUE(required) << required.error();
        EXPECT_EQ(*required, *c.required);
    } else {
        ASSERT_FALSE(required);
        EXPECT_EQ(required.error(), c.refusal);
    }
    auto optional = arg_optional_text(call, "url");
    if (c.optional) {
        ASSERT_TRUE(optional) << optional.error();
        EXPECT_EQ(*optional, *c.optional);
    } else {
        ASSERT_FALSE(optional);
        EXPECT_EQ(optional.error(), c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextReaders,
    ::testing::Values(
        TextCase{"text", Json{{"url", "http://a"}}, "http://a", "", std::optional<std::string>("http://a")},
        TextCase{"empty_text", Json{{"url", ""}}, "", "", std::optional<std::string>("")},
        TextCase{"null", Json{{"url", nullptr}}, std::nullopt,
                 "invalid args `url` for command `connect_host`: invalid type: null, expected a string",
                 std::optional<std::string>()},
        TextCase{"missing", Json{{"other", 1}}, std::nullopt,
                 "invalid args `url` for command `connect_host`: command connect_host missing required key url",
                 std::optional<std::string>()},
        TextCase{"integer", Json{{"url", 42}}, std::nullopt,
                 "invalid args `url` for command `connect_host`: invalid type: integer `42`, expected a string",
                 std::nullopt},
        TextCase{"object", Json{{"url", Json::object()}}, std::nullopt,
                 "invalid args `url` for command `connect_host`: invalid type: map, expected a string", std::nullopt},
        TextCase{"array", Json{{"url", Json::array()}}, std::nullopt,
                 "invalid args `url` for command `connect_host`: invalid type: sequence, expected a string",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueReader, TakesAnyValueUnchangedButNeedsTheKey) {
    const Json args = Json{{"args", {{"x", 1}}}, {"nothing", nullptr}};
    EXPECT_EQ(arg_value(call_with("device_action", args), "args").value(), Json({{"x", 1}}));
    EXPECT_EQ(arg_value(call_with("device_action", args), "nothing").value(), Json(nullptr));
    EXPECT_EQ(arg_value(call_with("device_action", args), "requester").error(),
              "invalid args `requester` for command `device_action`: command device_action missing required key "
              "requester");
}

struct ChannelCase {
    const char* text;
    std::optional<std::uint32_t> id;
};

class ChannelReader : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelReader, ReadsTheChannelForm) {
    const auto& c = GetParam();
    auto channel = parse_channel(c.text);
    if (c.id) {
        ASSERT_TRUE(channel) << channel.error();
        EXPECT_EQ(channel->id, *c.id);
    } else {
        ASSERT_FALSE(channel);
        EXPECT_EQ(channel.error(), std::string("invalid channel value `") + c.text +
                                       "`, expected a string in the `__CHANNEL__:ID` format");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChannelReader,
    ::testing::Values(ChannelCase{"__CHANNEL__:0", 0u}, ChannelCase{"__CHANNEL__:17", 17u},
                      ChannelCase{"__CHANNEL__:+17", 17u}, ChannelCase{"__CHANNEL__:4294967295", 4294967295u},
                      ChannelCase{"__CHANNEL__:", std::nullopt}, ChannelCase{"__CHANNEL__:+", std::nullopt},
                      ChannelCase{"__CHANNEL__:-1", std::nullopt}, ChannelCase{"__CHANNEL__:++1", std::nullopt},
                      ChannelCase{"__CHANNEL__:4294967296", std::nullopt}, ChannelCase{"__CHANNEL__:abc", std::nullopt},
                      ChannelCase{"__CHANNEL__:1 ", std::nullopt}, ChannelCase{"__channel__:1", std::nullopt},
                      ChannelCase{"17", std::nullopt}));

TEST(ChannelArgument, IsReadAsTextFirst) {
    EXPECT_EQ(arg_channel(call_with("speech_start", Json{{"onEvent", "__CHANNEL__:3"}}), "onEvent").value().id, 3u);
    EXPECT_EQ(arg_channel(call_with("speech_start", Json::object()), "onEvent").error(),
              "invalid args `onEvent` for command `speech_start`: command speech_start missing required key onEvent");
    EXPECT_EQ(arg_channel(call_with("speech_start", Json{{"onEvent", 3}}), "onEvent").error(),
              "invalid args `onEvent` for command `speech_start`: invalid type: integer `3`, expected a string");
}

} // namespace
} // namespace lumenfold::shell
