#include "platform/image/filter_taps.hpp"

#include <algorithm>
#include <cmath>

namespace lumenfold::image {

void make_triangle_taps(std::uint32_t source_size, std::uint32_t target_size, FilterTaps& taps) {
    const double ratio = double(source_size) / double(target_size);
    const double support = std::max(1.0, ratio);
    const std::int64_t last = std::int64_t(source_size) - 1;
    constexpr int one = 1 << FilterTaps::weight_bits;

    // The open interval (c - support, c + support) holds at most ceil(2 * support) whole positions.
    const std::uint32_t bound = std::uint32_t(std::ceil(2.0 * support));

    taps.source_size = source_size;
    taps.target_size = target_size;
    taps.first.assign(target_size, 0);
    // Weights are built `bound` wide first, then packed to the widest window actually used.
    std::vector<std::int16_t> wide(std::size_t(target_size) * bound, 0);
    std::vector<double> real(bound);
    std::uint32_t widest = 1;

    for (std::uint32_t i = 0; i < target_size; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        const std::int64_t lo = std::max<std::int64_t>(0, std::int64_t(std::floor(centre - support)) + 1);
        const std::int64_t hi = std::min<std::int64_t>(last, std::int64_t(std::ceil(centre + support)) - 1);

        // The centre lies within half a pixel of some source pixel and the support is at least
        // one pixel, so the window is never empty and its sum is positive.
        double sum = 0.0;
        std::uint32_t n = 0;
        for (std::int64_t j = lo; j <= hi && n < bound; ++j, ++n) {
            real[n] = std::max(0.0, 1.0 - std::abs(double(j) - centre) / support);
            sum += real[n];
        }

        std::int16_t* w = &wide[std::size_t(i) * bound];
        int total = 0;
        std::uint32_t largest = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            w[k] = std::int16_t(std::lround(real[k] / sum * one));
            total += w[k];
            if (w[k] > w[largest]) largest = k;
        }
        // Rounding may leave the sum a little off 1; the largest weight absorbs the difference so
        // that a constant colour comes out exactly.
        w[largest] = std::int16_t(w[largest] + (one - total));

        std::uint32_t skip = 0;
        while (skip + 1 < n && w[skip] == 0) ++skip;
        while (n > skip + 1 && w[n - 1] == 0) --n;
        if (skip) {
            std::copy(w + skip, w + n, w);
            std::fill(w + n - skip, w + bound, std::int16_t(0));
        }
        taps.first[i] = std::uint32_t(lo) + skip;
        widest = std::max(widest, n - skip);
    }

    taps.count = widest + (widest & 1);
    taps.weights.assign(std::size_t(target_size) * taps.count, 0);
    const std::uint32_t keep = std::min(bound, taps.count);
    for (std::uint32_t i = 0; i < target_size; ++i) {
        std::copy_n(&wide[std::size_t(i) * bound], keep, &taps.weights[std::size_t(i) * taps.count]);
    }
}

} // namespace lumenfold::image
