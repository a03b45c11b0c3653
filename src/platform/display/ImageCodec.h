#pragma once
// Decoding and encoding of PNG and JPEG pictures. Input is untrusted: bad, truncated or oversized
// data gives nullptr and an error text, never a crash. Sizes are read from the header and checked
// against BitmapData's limits before any pixel is decoded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/BitmapData.h"

namespace veluna {

class ImageCodec {
public:
    static constexpr int DEFAULT_JPEG_QUALITY = 80;

    static std::shared_ptr<BitmapData> decode(const uint8_t* bytes, size_t size,
                                              std::string* error = nullptr);
    static std::shared_ptr<BitmapData> decode(const std::vector<uint8_t>& bytes,
                                              std::string* error = nullptr) {
        return decode(bytes.data(), bytes.size(), error);
    }
    static std::shared_ptr<BitmapData> loadFile(const std::string& path,
                                                std::string* error = nullptr);

    // Empty result (and an error text) for an empty picture.
    static std::vector<uint8_t> encodePng(const BitmapData& image, std::string* error = nullptr);
    static std::vector<uint8_t> encodeJpeg(const BitmapData& image,
                                           int quality = DEFAULT_JPEG_QUALITY,
                                           std::string* error = nullptr);
    static bool saveFile(const BitmapData& image, const std::string& path,
                         std::string* error = nullptr);

    // Reads width and height from a PNG or JPEG header; false when neither.
    static bool probeSize(const uint8_t* bytes, size_t size, int* width, int* height);
};

} // namespace veluna
