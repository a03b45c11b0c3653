#pragma once
// PNG and JPEG pixels to and from BitmapData, with libpng and libjpeg (the libraries the rasteriser
// already brings into the process). Input is untrusted: the size in the file's own header must be
// the size the caller expects, and any decoder error gives nullptr with a reason. Encoding works a
// row at a time, so no second full-size copy of the picture is made.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/BitmapData.h"

namespace veluna {

class PictureCodec {
public:
    // Decodes a PNG (any bit depth, grey, palette, alpha) or a JPEG (grey, colour, CMYK) known to
    // be `width` x `height`; a transparent picture when the PNG has alpha.
    static std::shared_ptr<BitmapData> decodePng(const uint8_t* bytes, size_t size, int width,
                                                 int height, std::string* error);
    static std::shared_ptr<BitmapData> decodeJpeg(const uint8_t* bytes, size_t size, int width,
                                                  int height, std::string* error);
    // Appends the encoded picture to `out`; false (with a reason) when encoding fails. PNGs keep
    // alpha when the picture is transparent; JPEGs drop it, keeping each pixel's colour.
    static bool encodePng(const BitmapData& image, std::vector<uint8_t>& out, std::string* error);
    static bool encodeJpeg(const BitmapData& image, int quality, std::vector<uint8_t>& out,
                           std::string* error);
};

} // namespace veluna
