#pragma once

#include "platform/os/pixels.hpp"

#include <cstdint>

namespace lumenfold::bench {

// A desktop-like picture with the texture of a photo, so that resizing and JPEG have real work:
// smooth gradients, sensor-like noise, flat window blocks and thin dark strokes that look like
// lines of text. The same seed gives the same pixels.
os::BgrxImage photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

} // namespace lumenfold::bench
