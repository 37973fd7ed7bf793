#include "platform/image/jpeg.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace lumenfold::image {

namespace {

constexpr int quality = 80;
constexpr std::uint32_t largest_side = 65535;

// libjpeg reports a fatal error by calling error_exit, whose default ends the process. Ours
// keeps the message and jumps back into encode_jpeg, which turns it into the failure text.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt-data notes) only concern decoders; nothing goes to stderr.
void output_message(j_common_ptr) {}

// Writes the file straight into the caller's vector, growing it by doubling, so a resident
// program reuses one buffer for every picture instead of copying out of libjpeg's own.
struct VectorDestination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* out;
    std::size_t initial;
};

void init_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    try {
        dest->out->resize(std::max(dest->out->capacity(), dest->initial));
    } catch (const std::bad_alloc&) {
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    }
    dest->pub.next_output_byte = dest->out->data();
    dest->pub.free_in_buffer = dest->out->size();
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    // libjpeg calls this with the whole buffer full.
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const std::size_t used = dest->out->size();
    try {
        dest->out->resize(used * 2);
    } catch (const std::bad_alloc&) {
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 2);
    }
    dest->pub.next_output_byte = dest->out->data() + used;
    dest->pub.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

// Everything that libjpeg may jump out of lives in this function, whose locals are all plain C
// structs: a longjmp past a C++ destructor would skip it.
bool compress(const os::BgrxImage& src, std::vector<std::uint8_t>& out, ErrorManager& err) {
    jpeg_compress_struct cinfo;
    VectorDestination dest{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = error_exit;
    err.pub.output_message = output_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);

    dest.pub.init_destination = init_destination;
    dest.pub.empty_output_buffer = empty_output_buffer;
    dest.pub.term_destination = term_destination;
    dest.out = &out;
    // A first guess at the file size that fits most screenshots at this quality, bounded so that a
    // huge picture does not reserve gigabytes up front.
    dest.initial = std::min<std::size_t>(std::size_t(src.width) * src.height / 2, std::size_t(16) << 20) + 4096;
    cinfo.dest = &dest.pub;

    cinfo.image_width = src.width;
    cinfo.image_height = src.height;
    cinfo.input_components = 4;
    // B,G,R,X in: libjpeg-turbo drops the fourth byte and converts to YCbCr in one pass.
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    // force_baseline TRUE clamps the scaled tables to 1..255, as 8-bit baseline tables must be.
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    cinfo.density_unit = 0;
    cinfo.X_density = 1;
    cinfo.Y_density = 1;
    cinfo.write_Adobe_marker = FALSE;
    cinfo.optimize_coding = FALSE;
    cinfo.arith_code = FALSE;
    cinfo.dct_method = JDCT_ISLOW;

    jpeg_start_compress(&cinfo, TRUE);
    auto* base = const_cast<std::uint8_t*>(src.data.data());
    const std::size_t stride = src.stride();
    JSAMPROW rows[32];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION count = std::min<JDIMENSION>(32, cinfo.image_height - cinfo.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = base + (std::size_t(cinfo.next_scanline) + i) * stride;
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

Status encode_jpeg(const os::BgrxImage& src, std::vector<std::uint8_t>& out) {
    if (src.width == 0 || src.height == 0 || src.width > largest_side || src.height > largest_side) {
        return fail("Cannot encode a JPEG of " + std::to_string(src.width) + " x " + std::to_string(src.height) +
                    " pixels: each side must be 1 to " + std::to_string(largest_side) + " pixels");
    }
    if (src.data.size() < src.stride() * src.height) {
        return fail("Cannot encode a JPEG of " + std::to_string(src.width) + " x " + std::to_string(src.height) +
                    " pixels from " + std::to_string(src.data.size()) + " bytes");
    }
    ErrorManager err{};
    if (!compress(src, out, err)) {
        out.clear();
        return fail(err.message);
    }
    return {};
}

} // namespace lumenfold::image
