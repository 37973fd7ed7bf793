#pragma once

// A JPEG file read back into RGB pixels with libjpeg, the way a viewer on the host's side would
// see the picture that the screenshot action sent.

#include "platform/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lumenfold::testing {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb; // rows from the top, three bytes a pixel

    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Decodes a whole JPEG file; fails with libjpeg's message when the file is not one.
Result<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> file);

} // namespace lumenfold::testing
