#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lumenfold::image {

// A decoded picture: four bytes a pixel in the order red, green, blue, alpha; rows from the top.
struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes a whole PNG file into 8-bit RGBA pixels, whatever its colour type and bit depth.
// Fails with the decoder's text for a damaged or truncated file, or for a picture larger than
// 8192 pixels on a side.
Result<DecodedPng> decode_png(std::span<const std::uint8_t> file);

} // namespace lumenfold::image
