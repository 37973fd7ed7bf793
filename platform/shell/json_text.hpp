#pragma once

// Json sorts the members of its objects by key, which is what most answers want. A value whose
// members must reach the page in another order travels as its finished JSON text inside a
// binary value of subtype JSON_TEXT_SUBTYPE; whatever the shell writes for a page splices that
// text in unchanged. Values read from a page's JSON are never binary, so a page cannot make one.

#include "platform/shell/page_call.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace lumenfold::shell {

inline constexpr std::uint64_t JSON_TEXT_SUBTYPE = 0x4a; // 'J'

// Carries `text`, which must be one well-formed JSON value.
Json json_text(const std::string& text);

// The carried text when `value` is one.
std::optional<std::string> carried_json_text(const Json& value);

// `value` as a page receives it: compact, carried texts spliced in at any depth, text that is
// not UTF-8 written with replacement characters.
std::string dump_for_page(const Json& value);

} // namespace lumenfold::shell
