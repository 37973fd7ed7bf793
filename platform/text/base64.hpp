#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::text {

// Base64 of `bytes` in the standard alphabet (RFC 4648) with "=" padding and no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The same text as `base64_encode`, written into `out` (replacing its contents), so that a caller
// encoding picture after picture reuses the string's memory.
void base64_encode_into(std::span<const std::uint8_t> bytes, std::string& out);

// Decodes the canonical form only: a length that is a multiple of 4, "=" only as the padding at
// the end, and zero bits beyond the data in the last symbol. Anything else fails with one of
// "Invalid symbol <byte>, offset <n>.", "Invalid input length: <symbols>", "Invalid padding" or
// "Invalid last symbol 0x.. ('c') at offset <n>, decoded as 0b.........".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace lumenfold::text
