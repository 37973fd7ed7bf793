#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumenfold::os {

// Four bytes a pixel in the order blue, green, red, unused (the order in which X servers and GDI
// hand out screen pixels); rows from the top, tightly packed. Buffers are meant to be reused from
// one picture to the next, so that a resident program does not page-fault fresh memory each time.
struct BgrxImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data; // width * height * 4 bytes (capacity may be larger)

    std::size_t stride() const { return std::size_t(width) * 4; }
    void reshape(std::uint32_t w, std::uint32_t h) {
        width = w;
        height = h;
        data.resize(std::size_t(w) * h * 4);
    }
};

} // namespace lumenfold::os
