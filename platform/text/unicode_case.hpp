#pragma once

#include <string>
#include <string_view>

namespace lumenfold::text {

// Full Unicode lower-casing in the root locale, as ICU defines it: one character may become
// several ("İ" becomes "i" and a combining dot), and every character that has a lower-case form
// gets it (KELVIN SIGN, fullwidth letters, Armenian, Georgian, titlecase digraphs).
std::u32string lowercase_full(std::u32string_view text);

// The same on UTF-8 text; an ill-formed sequence becomes U+FFFD.
std::string lowercase_full_utf8(std::string_view text);

} // namespace lumenfold::text
