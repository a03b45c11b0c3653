#include "platform/display/PictureCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "platform/display/PixelOps.h"

namespace veluna {

namespace {

// Pointer-returning callers write `fail(...), nullptr`: the comma runs this for its message and
// discards the false. A null `error` drops the reason.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// libpng reports errors through a callback that must not return: it jumps back to the call.
struct PngErrors {
    std::string message;
};

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    // The error pointer is the PngErrors given when the struct was created. The text is copied
    // before the jump, which abandons the frames between here and setjmp.
    if (auto* e = static_cast<PngErrors*>(png_get_error_ptr(png))) e->message = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default, which prints to stderr; a file that only draws warnings still
// decodes.
void pngWarning(png_structp, png_const_charp) {}

struct PngInput {
    const uint8_t* bytes;
    size_t size;
    // Offset of the next unread byte. It stays at or below `size`, so the subtraction in pngRead()
    // cannot wrap.
    size_t at;
};

void pngRead(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compares with what is left, because `at + n` could overflow. With size 100 and at 90, a
    // request for 10 bytes passes and one for 11 leaves through png_error.
    if (n > in->size - in->at) png_error(png, "truncated data");
    std::memcpy(out, in->bytes + in->at, n);
    in->at += n;
}

void pngWrite(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Must exist even though a vector needs no flushing: given a null flush function, libpng falls
// back to one that treats the io pointer as a FILE.
void pngFlush(png_structp) {}

// libjpeg's error manager, extended with the place to jump back to.
struct JpegErrors {
    // Must stay the first member: libjpeg hands back a pointer to this base, and jpegError() casts
    // it to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->back, 1);
}

void jpegSilence(j_common_ptr, int) {}

// What a call keeps across the decoder's jumps lives on the heap: locals changed between setjmp
// and the jump would be indeterminate after it.
struct CodecState {
    PngErrors png;
    std::shared_ptr<BitmapData> out;
    std::vector<png_bytep> rows;
    // One row of scratch bytes: CMYK samples in decodeJpeg(), RGB or RGBA in the encoders.
    std::vector<uint8_t> line;
};

} // namespace

std::shared_ptr<BitmapData> PictureCodec::decodePng(const uint8_t* bytes, size_t size, int width,
                                                    int height, std::string* error) {
    auto st = std::make_unique<CodecState>();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st->png, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail(error, "out of memory"), nullptr;
    }
    PngInput in{bytes, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(error, "picture does not decode: " + st->png.message), nullptr;
    }
    png_set_read_fn(png, &in, pngRead);
    png_set_user_limits(png, BitmapData::MAX_SIDE, BitmapData::MAX_SIDE);
    png_read_info(png, info);
    if (int(png_get_image_width(png, info)) != width ||
        int(png_get_image_height(png, info)) != height)
        png_error(png, "header size disagrees");
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Everything becomes 8-bit B, G, R, A in memory order.
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected layout");
    st->out = BitmapData::create(width, height,
                                 alpha ? Transparency::Transparent : Transparency::Opaque, 0);
    if (st->out->empty()) png_error(png, "picture size out of range");
    uint32_t* px = st->out->data();
    st->rows.resize(size_t(height));
    for (int y = 0; y < height; ++y)
        st->rows[size_t(y)] = reinterpret_cast<png_bytep>(px + size_t(y) * width);
    png_read_image(png, st->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (alpha)
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
            px[i] = pixel::premultiply(px[i]);
    st->out->markChanged();
    return st->out;
}

std::shared_ptr<BitmapData> PictureCodec::decodeJpeg(const uint8_t* bytes, size_t size, int width,
                                                     int height, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegError;
    errors.base.emit_message = jpegSilence;
    errors.message[0] = '\0';
    auto st = std::make_unique<CodecState>();
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        return fail(error, std::string("picture does not decode: ") + errors.message), nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (int(cinfo.image_width) != width || int(cinfo.image_height) != height) {
        jpeg_destroy_decompress(&cinfo);
        return fail(error, "picture does not decode: header size disagrees"), nullptr;
    }
    const bool isCmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = isCmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    st->out = BitmapData::create(width, height, Transparency::Opaque, 0);
    if (st->out->empty() || int(cinfo.output_width) != width || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return fail(error, "picture does not decode"), nullptr;
    }
    uint32_t* px = st->out->data();
    if (isCmyk) st->line.resize(size_t(width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* row = px + size_t(cinfo.output_scanline) * width;
        JSAMPROW target = isCmyk ? st->line.data() : reinterpret_cast<JSAMPROW>(row);
        jpeg_read_scanlines(&cinfo, &target, 1);
        if (isCmyk) {
            // Adobe's CMYK JPEGs store inverted inks: each channel is ink * black / 255.
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &st->line[size_t(x) * 4];
                uint32_t k = p[3];
                row[x] =
                    0xFF000000 | (p[0] * k / 255) << 16 | (p[1] * k / 255) << 8 | (p[2] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The decoder writes alpha 255 into the filler byte; keep it so whatever the build does.
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) px[i] |= 0xFF000000;
    st->out->markChanged();
    return st->out;
}

bool PictureCodec::encodePng(const BitmapData& image, std::vector<uint8_t>& out,
                             std::string* error) {
    if (image.empty()) return fail(error, "empty picture");
    auto st = std::make_unique<CodecState>();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &st->png, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail(error, "out of memory");
    }
    const int w = image.width(), h = image.height();
    const bool alpha = image.transparent();
    st->line.resize(size_t(w) * (alpha ? 4 : 3));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(error, "encoding failed: " + st->png.message);
    }
    // Bytes are appended to `out` as libpng produces them, so after a failure it may already hold
    // part of a file.
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = image.data() + size_t(y) * w;
        uint8_t* d = st->line.data();
        for (int x = 0; x < w; ++x) {
            // PNG wants straight colour: a stored pixel with alpha 128 and red 64 is written as
            // red 128, alpha 128.
            uint32_t p = pixel::unpremultiply(s[x]);
            *d++ = (p >> 16) & 0xFF;
            *d++ = (p >> 8) & 0xFF;
            *d++ = p & 0xFF;
            if (alpha) *d++ = p >> 24;
        }
        png_write_row(png, st->line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool PictureCodec::encodeJpeg(const BitmapData& image, int quality, std::vector<uint8_t>& out,
                              std::string* error) {
    if (image.empty()) return fail(error, "empty picture");
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegError;
    errors.base.emit_message = jpegSilence;
    errors.message[0] = '\0';
    // The library's output buffer; reached through memory so that a jump leaves it readable.
    struct Output {
        unsigned char* buffer = nullptr;
        unsigned long length = 0;
    };
    auto o = std::make_unique<Output>();
    auto st = std::make_unique<CodecState>();
    const int w = image.width(), h = image.height();
    st->line.resize(size_t(w) * 3);
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&cinfo);
        std::free(o->buffer);
        return fail(error, std::string("encoding failed: ") + errors.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &o->buffer, &o->length);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Must follow jpeg_set_defaults, which resets the quantisation tables, and that call in turn
    // needs in_color_space to be set. The library limits quality to 1 to 100, and TRUE keeps the
    // tables within baseline range.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* s = image.data() + size_t(cinfo.next_scanline) * w;
        uint8_t* d = st->line.data();
        for (int x = 0; x < w; ++x) {
            // Dividing by alpha before dropping it keeps the colour of half-transparent pixels;
            // fully transparent ones come out black.
            uint32_t p = pixel::unpremultiply(s[x]);
            *d++ = (p >> 16) & 0xFF;
            *d++ = (p >> 8) & 0xFF;
            *d++ = p & 0xFF;
        }
        JSAMPROW r = st->line.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and length are final only after jpeg_finish_compress. Appending here means that
    // `out` is not touched when the library reports an error.
    out.insert(out.end(), o->buffer, o->buffer + o->length);
    std::free(o->buffer);
    return true;
}

} // namespace veluna
