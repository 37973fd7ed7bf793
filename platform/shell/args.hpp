#pragma once

// The shell's typed readers of a page call's named arguments. A refusal is the invalid-arguments
// text: "invalid args `<key>` for command `<command>`: <message>", where a missing key's message
// is "command <command> missing required key <key>".

#include "platform/result.hpp"
#include "platform/shell/page_call.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::shell {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);

// Required JSON string.
Result<std::string> arg_text(const PageCall& call, std::string_view key);
// Missing or null: none; otherwise a JSON string.
Result<std::optional<std::string>> arg_optional_text(const PageCall& call, std::string_view key);
// A JSON integer from 0 to 4294967295.
Result<std::uint32_t> arg_u32(const PageCall& call, std::string_view key);
// Any JSON value; the key must be present.
Result<Json> arg_value(const PageCall& call, std::string_view key);

// A page channel reference, "__CHANNEL__:" and an unsigned 32-bit number (a leading "+" is
// accepted). Fails with "invalid channel value `<text>`, expected a string in the
// `__CHANNEL__:ID` format".
Result<std::uint32_t> parse_channel(std::string_view text);

} // namespace lumenfold::shell
