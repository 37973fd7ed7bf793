#pragma once

// The shell's typed readers of a page call's named arguments. Every refusal is the shell's
// invalid-arguments text, which names the argument and the command.

#include "platform/result.hpp"
#include "platform/shell/page_call.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::shell {

// "invalid args `key` for command `command`: message".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);

// "command <command> missing required key <key>": the reader's message for an absent key.
std::string missing_key_text(std::string_view command, std::string_view key);

// Required text: the key must be present and hold a JSON string.
Result<std::string> arg_text(const PageCall& call, std::string_view key);

// Optional text: an absent key or null gives none; anything else must be a JSON string.
Result<std::optional<std::string>> arg_optional_text(const PageCall& call, std::string_view key);

// A JSON integer from 0 to 4294967295.
Result<std::uint32_t> arg_u32(const PageCall& call, std::string_view key);

// Any JSON value, taken unchanged; the key must be present.
Result<Json> arg_value(const PageCall& call, std::string_view key);

// The same value moved out of the call, which keeps null in its place: a file's text is not
// copied on its way to the action.
Result<Json> take_arg_value(PageCall& call, std::string_view key);

// The shell's reference to a page-side channel, written by the page as "__CHANNEL__:<id>".
struct PageChannel {
    std::uint32_t id = 0;
    friend bool operator==(const PageChannel&, const PageChannel&) = default;
};

// Reads a channel's text form; a leading "+" before the number is accepted. Fails with
// "invalid channel value `<text>`, expected a string in the `__CHANNEL__:ID` format".
Result<PageChannel> parse_channel(std::string_view text);

// Reads `key` as required text and then as a page channel.
Result<PageChannel> arg_channel(const PageCall& call, std::string_view key);

// The JSON reader's wording for a value that is not what was expected:
// "invalid type: integer `42`, expected a string".
std::string unexpected_value_text(const Json& value, std::string_view expected);

} // namespace lumenfold::shell
