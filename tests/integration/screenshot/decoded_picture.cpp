#include "tests/integration/screenshot/decoded_picture.hpp"

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace lumenfold::testing {
namespace {

// libjpeg reports fatal errors through a callback that must not return; it jumps back to the
// decoder with the message kept.
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr info) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->back, 1);
}

} // namespace

Result<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> file) {
    jpeg_decompress_struct info{};
    ErrorTrap trap{};
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = on_error;
    DecodedPicture picture;
    if (setjmp(trap.back)) {
        jpeg_destroy_decompress(&info);
        return fail(std::string(trap.message));
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = info.output_width;
    picture.height = info.output_height;
    picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.rgb.data() + std::size_t(info.output_scanline) * picture.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

} // namespace lumenfold::testing
