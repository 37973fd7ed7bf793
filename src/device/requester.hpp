#pragma once

// The requester's name as the action log and the banner show it.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenfold::device {

inline constexpr std::size_t REQUESTER_MAX_CHARS = 120;

// Drops every control character (U+0000..U+001F, U+007F..U+009F) and keeps the first 120 of the
// remaining scalar values. Format characters and line or paragraph separators stay.
std::string clean_requester(std::string_view requester);

} // namespace lumenfold::device
