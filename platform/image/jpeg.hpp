#pragma once

#include "platform/os/pixels.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <vector>

namespace lumenfold::image {

// Baseline JPEG of the pixels (the fourth byte dropped): JFIF 1.02, density 1x1 with no unit, no
// thumbnail, no EXIF or ICC, YCbCr sampled 4:4:4, quality 80 (the quantisation tables of ITU-T
// T.81 Annex K scaled by 40 %: (q * 40 + 50) / 100, clamped to 1..255), the standard Huffman
// tables. The file replaces the contents of `out`, whose memory is reused. Fails with the
// encoder's text for a width or height of 0 or over 65535 (or above the encoder's own limit).
Status encode_jpeg(const os::BgrxImage& src, std::vector<std::uint8_t>& out);

} // namespace lumenfold::image
