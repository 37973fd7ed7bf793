#include "platform/shell/context.hpp"

#include <algorithm>

namespace lumenfold::shell {

std::vector<std::uint8_t> icon_bitmap_to_rgba(std::span<const std::uint8_t> bgra,
                                              std::span<const std::uint8_t> mask_bgra) {
    const std::size_t pixels = bgra.size() / 4;
    std::vector<std::uint8_t> out(bgra.begin(), bgra.begin() + static_cast<std::ptrdiff_t>(pixels * 4));
    bool has_alpha = false;
    for (std::size_t i = 0; i < pixels && !has_alpha; ++i) has_alpha = out[i * 4 + 3] != 0;
    if (!has_alpha) {
        // Icons drawn without alpha keep their transparency in the mask: clear means opaque.
        const std::size_t masked = std::min(pixels, mask_bgra.size() / 4);
        for (std::size_t i = 0; i < masked; ++i) out[i * 4 + 3] = mask_bgra[i * 4] == 0 ? 255 : 0;
    }
    for (std::size_t i = 0; i < pixels; ++i) std::swap(out[i * 4], out[i * 4 + 2]);
    return out;
}

} // namespace lumenfold::shell
