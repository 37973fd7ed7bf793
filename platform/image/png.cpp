#include "platform/image/png.hpp"

#include <png.h>

#include <cstring>
#include <string>

namespace lumenfold::image {
namespace {

constexpr std::uint32_t MAX_SIDE = 8192;

} // namespace

Result<DecodedPng> decode_png(std::span<const std::uint8_t> file) {
    png_image picture;
    std::memset(&picture, 0, sizeof picture);
    picture.version = PNG_IMAGE_VERSION;
    // libpng's simplified reader frees its own state on every failure and after a finished read.
    if (!png_image_begin_read_from_memory(&picture, file.data(), file.size()))
        return fail(std::string("invalid PNG image: ") + picture.message);
    if (picture.width == 0 || picture.height == 0 || picture.width > MAX_SIDE || picture.height > MAX_SIDE) {
        png_image_free(&picture);
        return fail("invalid PNG image: unsupported size " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height));
    }
    picture.format = PNG_FORMAT_RGBA;
    DecodedPng out;
    out.width = picture.width;
    out.height = picture.height;
    out.rgba.resize(PNG_IMAGE_SIZE(picture));
    if (!png_image_finish_read(&picture, nullptr, out.rgba.data(), 0, nullptr))
        return fail(std::string("invalid PNG image: ") + picture.message);
    return out;
}

} // namespace lumenfold::image
