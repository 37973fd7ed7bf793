#pragma once

// The small pieces of Unicode handling that the action engine needs: walking UTF-8 text by scalar
// values, the White_Space property for trimming, and lower-casing of key words.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenfold::device {

// The scalar values of UTF-8 text. Text from the page has passed the JSON reader and so is valid
// UTF-8; should a malformed sequence still arrive, each bad byte reads as U+FFFD.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of one scalar value.
void append_utf8(std::string& out, char32_t c);

// The UTF-8 form of scalar values.
std::string encode_utf8(std::u32string_view text);

// How many scalar values `text` holds.
std::size_t count_scalars(std::string_view text);

// Whether `c` has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without the Unicode white space at both ends.
std::u32string_view trim_text(std::u32string_view text);

// Lower-cases text the way key words are compared: full Unicode lower-casing, so one character
// may become several (U+0130 becomes "i" + U+0307) and a lone letter key names the small letter.
std::u32string lowercase_text(std::u32string_view text);

} // namespace lumenfold::device
