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

// Lower-cases text the way key words are compared. ASCII is mapped directly; beyond it a table
// covers Latin-1, Latin Extended-A, Greek and Cyrillic capitals, and U+0130 to its full
// two-character form "i" + U+0307. Characters outside those blocks are kept as they are: key
// words are ASCII, so the table only decides which single character a lone letter key names.
std::u32string lowercase_text(std::u32string_view text);

} // namespace lumenfold::device
