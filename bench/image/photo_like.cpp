/*
 * Builds a 4-byte-per-pixel test picture in two passes. First, every pixel gets crossing
 * gradients, a diagonal sine wave and per-channel noise. Then twelve flat light rectangles are
 * painted over that background, each holding rows of ragged dark strokes. A single mt19937 seeded
 * from `seed` makes every random choice in a fixed order, and later rectangles overwrite earlier
 * ones.
 */
#include "bench/image/photo_like.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace lumenfold::bench {

os::BgrxImage photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    os::BgrxImage img;
    img.reshape(width, height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);

    // Background: two crossing gradients with a slow wave, plus noise on every pixel.
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            // wave lies within ±40. It is added to two channels and subtracted at half weight from
            // the other.
            const double wave = 40.0 * std::sin(fx * 9.0 + fy * 5.0);
            std::uint8_t* p = &img.data[(std::size_t(y) * width + x) * 4];
            // clamp keeps overflow in range: fy near 1 with wave 40 and noise 12 gives about 261,
            // which is stored as 255.
            p[0] = std::uint8_t(std::clamp(int(60 + 150 * fy + wave) + noise(random), 0, 255));
            p[1] = std::uint8_t(std::clamp(int(90 + 100 * fx - wave / 2) + noise(random), 0, 255));
            p[2] = std::uint8_t(std::clamp(int(200 - 120 * fx * fy + wave) + noise(random), 0, 255));
            p[3] = 0;
        }
    }

    // Windows: flat light rectangles, each filled with rows of short dark strokes like text.
    std::uniform_int_distribution<std::uint32_t> px(0, width - 1), py(0, height - 1);
    const unsigned windows = 12;
    for (unsigned w = 0; w < windows; ++w) {
        const std::uint32_t x0 = px(random), y0 = py(random);
        // The width runs from width/4 to width/2 - 1 and is clipped at the right edge; at 1920
        // that is 480 to 959 before clipping.
        const std::uint32_t x1 = std::min(width, x0 + width / 4 + px(random) % (width / 4));
        const std::uint32_t y1 = std::min(height, y0 + height / 5 + py(random) % (height / 4));
        const std::uint8_t shade = std::uint8_t(220 + random() % 36);
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) {
                std::uint8_t* p = &img.data[(std::size_t(y) * width + x) * 4];
                p[0] = p[1] = p[2] = shade;
            }
        // Stroke rows are height/90 tall but at least 8: 12 at 1080, 24 at 2160.
        const std::uint32_t line = std::max<std::uint32_t>(8, height / 90);
        // Rows start one line below the top, leave a blank line between them, and stop before a
        // row would pass y1.
        for (std::uint32_t y = y0 + line; y + line < y1; y += line * 2) {
            std::uint32_t x = x0 + 6;
            while (x + 4 < x1) {
                const std::uint32_t glyph = 2 + random() % (line / 2 + 2);
                const std::uint32_t gap = 1 + random() % 4;
                for (std::uint32_t gx = x; gx < std::min(x + glyph, x1); ++gx)
                    for (std::uint32_t gy = y; gy < y + line; ++gy) {
                        if ((gx + gy * 3 + random()) % 3 == 0) continue; // ragged, like anti-aliased text
                        std::uint8_t* p = &img.data[(std::size_t(gy) * width + gx) * 4];
                        p[0] = p[1] = p[2] = std::uint8_t(20 + random() % 40);
                    }
                x += glyph + gap + (random() % 9 == 0 ? line : 0);
            }
        }
    }
    return img;
}

} // namespace lumenfold::bench
