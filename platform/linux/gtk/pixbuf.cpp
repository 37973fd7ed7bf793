/*
 * Copies tightly packed RGBA pixels into a new GdkPixbuf with an alpha channel, checking the size
 * before allocating.
 */
#include "platform/linux/gtk/pixbuf.hpp"

#include <cstring>
#include <limits>

namespace lumenfold::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_rgba(const shell::RgbaImage& image) {
    if (image.width == 0 || image.height == 0) return fail("the image is empty");
    // Capping each side at INT_MAX / 4 keeps the int sizes passed to gdk_pixbuf_new, and a row of
    // width x 4 bytes, within int range.
    constexpr auto max_side = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
    if (image.width > max_side || image.height > max_side) return fail("the image is too large");
    const auto row = static_cast<std::size_t>(image.width) * 4;
    // Dividing instead of multiplying avoids overflow: width 10 gives 40-byte rows, and 390 bytes
    // hold only 9 full rows, so a height of 10 fails.
    if (image.pixels.size() / row < image.height) return fail("the image has fewer pixels than its size says");
    auto pixbuf = adopt(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height)));
    if (!pixbuf) return fail("could not allocate the image");
    // The pixbuf's rows may be padded, so copy row by row.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* out = gdk_pixbuf_get_pixels(pixbuf.get());
    for (std::uint32_t y = 0; y < image.height; ++y)
        std::memcpy(out + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), image.pixels.data() + y * row,
                    row);
    return pixbuf;
}

} // namespace lumenfold::gtk
