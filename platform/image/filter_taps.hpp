#pragma once

#include <cstdint>
#include <vector>

namespace lumenfold::image {

// The weights of one axis of a resize: output pixel i reads `count` consecutive source pixels from
// `first[i]`, with the 14-bit fixed-point weights at `weights[i * count]` (adding up to exactly
// 1 << 14). `count` is the same for every output pixel and even, so the filter loops can take the
// taps in pairs; taps past the real ones carry weight 0 and may point up to `count` pixels past the end.
struct FilterTaps {
    static constexpr int weight_bits = 14;

    std::uint32_t source_size = 0;
    std::uint32_t target_size = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> first;
    std::vector<std::int16_t> weights;
};

// Fills `taps` with the triangle filter that resamples `source_size` pixels to `target_size`
// (both at least 1), reusing its memory.
void make_triangle_taps(std::uint32_t source_size, std::uint32_t target_size, FilterTaps& taps);

} // namespace lumenfold::image
