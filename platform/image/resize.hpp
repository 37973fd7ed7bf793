#pragma once

#include "platform/os/pixels.hpp"

#include <cstdint>
#include <memory>

namespace lumenfold::image {

// Resizes with a separable triangle (linear) filter whose support of one pixel widens by the
// reduction ratio: the height is resampled first, then the width. An unchanged size copies the
// pixels unchanged. `dst` is reshaped; its memory and internal scratch buffers are reused across
// calls. The unused fourth byte of each resized pixel is 255. `threads` is how many threads share
// the rows (0 = the machine's hardware concurrency); every thread count gives the same bytes.
//
// Arithmetic, per axis, for a source of n pixels resampled to m: ratio = n / m, support =
// max(1, ratio); output pixel i is centred on source position c = (i + 0.5) * ratio - 0.5 (source
// pixel j sits at j); it takes every source pixel j inside the image with |j - c| < support, with
// weight 1 - |j - c| / support, the weights divided by their sum. Weights are applied as 14-bit
// fixed-point numbers (rounded, then corrected so that they add up to exactly 1), and the vertical
// result is kept with 7 fractional bits for the horizontal pass, so a constant colour stays exact.
// A source without pixels gives black. `threads` 0 means as many threads as there are free cores
// at the moment (free_cores.hpp). Each calling thread has scratch of its own, so concurrent
// calls run side by side.
void resize_triangle(const os::BgrxImage& src, std::uint32_t width, std::uint32_t height, os::BgrxImage& dst,
                     unsigned threads = 0);

// The same with weights, scratch rows and helper threads kept in this object, for a user that
// wants them warm from its own first picture on. One resize at a time per object.
class Resizer {
public:
    Resizer();
    ~Resizer();
    Resizer(const Resizer&) = delete;
    Resizer& operator=(const Resizer&) = delete;

    void resize(const os::BgrxImage& src, std::uint32_t width, std::uint32_t height, os::BgrxImage& dst,
                unsigned threads = 0);

    // Makes a resize of `src_width` x `src_height` to `width` x `height` ready: its weights, the
    // scratch and threads for every core, and `dst`'s memory, touched.
    void prepare(std::uint32_t src_width, std::uint32_t src_height, std::uint32_t width, std::uint32_t height,
                 os::BgrxImage& dst);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace lumenfold::image
