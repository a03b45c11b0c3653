#pragma once
// Decoding and encoding of PNG and JPEG pictures. Input is untrusted: bad, truncated or oversized
// data gives an error that says why, never a crash. Sizes are read from the header and checked
// against BitmapData's limits before any pixel is decoded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/display/BitmapData.h"

namespace veluna {

class ImageCodec {
public:
    static constexpr int DEFAULT_JPEG_QUALITY = 80;

    // A decoded picture is never null.
    static Expected<std::shared_ptr<BitmapData>> decode(const uint8_t* bytes, size_t size);
    static Expected<std::shared_ptr<BitmapData>> decode(const std::vector<uint8_t>& bytes) {
        return decode(bytes.data(), bytes.size());
    }
    static Expected<std::shared_ptr<BitmapData>> loadFile(const std::string& path);

    // An empty picture is an error.
    static Expected<std::vector<uint8_t>> encodePng(const BitmapData& image);
    static Expected<std::vector<uint8_t>> encodeJpeg(const BitmapData& image,
                                                     int quality = DEFAULT_JPEG_QUALITY);
    // JPEG for a path ending ".jpg" or ".jpeg" (any case), PNG otherwise.
    static Expected<void> saveFile(const BitmapData& image, const std::string& path);

    // Reads width and height from a PNG or JPEG header; false when neither.
    static bool probeSize(const uint8_t* bytes, size_t size, int* width, int* height);
};

} // namespace veluna
