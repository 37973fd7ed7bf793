#pragma once

// How the run action turns a command's output into the text of its answer.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenfold::device {

// The most bytes of one stream's text that an answer carries.
inline constexpr std::size_t OUTPUT_LIMIT = 102'400;

// What follows a text that was cut: a line feed, U+2026, a blank and "cut short" (14 bytes).
inline constexpr std::string_view CUT_MARK = "\n\u2026 cut short";
static_assert(CUT_MARK.size() == 14);

// Bytes of a stream past which more output cannot change its clipped text: the text is at least as
// long as the bytes, and the text before the cut depends on no byte more than three past it. A
// reader may drop everything after them.
inline constexpr std::size_t KEPT_OUTPUT = OUTPUT_LIMIT + 16;

// The bytes as UTF-8 text (ill-formed sequences become U+FFFD); a text longer than OUTPUT_LIMIT
// bytes is cut at OUTPUT_LIMIT, or before the character that this position falls in, and gets
// CUT_MARK.
std::string clip_output(std::string_view bytes);

} // namespace lumenfold::device
