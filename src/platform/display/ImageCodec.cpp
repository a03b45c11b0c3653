/*
 * Turns PNG and JPEG data into bitmaps and back, with the pixel work left to PictureCodec. Loading
 * goes one way: loadFile reads the whole file, decode checks the byte count, probeSize finds the
 * dimensions in the header, and only sizes within the limits reach the pixel decoder. Saving
 * chooses the format from the file name, encodes in memory and then writes. Failures travel back
 * as messages inside Expected.
 */
#include "platform/display/ImageCodec.h"

#include <algorithm>
#include <fstream>

#include "platform/display/PictureCodec.h"

namespace veluna {

namespace {
// Packaged and downloaded pictures are at most a few megabytes.
constexpr size_t MAX_FILE_BYTES = 64 * 1024 * 1024;

// Reads a big-endian value. The casts come before the shifts because a byte promotes to int, where
// shifting a large one by 24 would run into the sign bit.
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
} // namespace

// Writes width and height only when it returns true. The values can still be zero or huge, so the
// caller has to check their range.
bool ImageCodec::probeSize(const uint8_t* b, size_t n, int* width, int* height) {
    static const uint8_t PNG_SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!b) return false;
    // The 24 bytes are the 8-byte signature, the chunk length and type of 4 bytes each, and the
    // two 4-byte dimensions that begin IHDR's data.
    if (n >= 24 && std::equal(PNG_SIG, PNG_SIG + 8, b) && std::equal(b + 12, b + 16, "IHDR")) {
        uint32_t w = be32(b + 16), h = be32(b + 20);
        // A larger value would not fit the int results.
        if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
        *width = int(w);
        *height = int(h);
        return true;
    }
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        // Walk the JPEG markers up to the first start-of-frame.
        size_t i = 2;
        while (i + 4 <= n) {
            if (b[i] != 0xFF) return false;
            uint8_t marker = b[i + 1];
            // A marker may be preceded by extra 0xFF fill bytes, so this steps one byte and looks
            // again.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            // These markers stand alone without a length field; reading one would take the
            // following bytes for a segment size.
            if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                i += 2;
                continue;
            }
            size_t len = (size_t(b[i + 2]) << 8) | b[i + 3];
            // The length counts its own two bytes, so a smaller value is malformed.
            if (len < 2) return false;
            // The range 0xC0 to 0xCF holds the frame headers except for C4, C8 and CC, which have
            // other uses and carry no picture size.
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
            if (sof) {
                // After the marker and length come one precision byte, two of height and two of
                // width, so the frame header must reach offset 9.
                if (i + 9 > n) return false;
                *height = (b[i + 5] << 8) | b[i + 6];
                *width = (b[i + 7] << 8) | b[i + 8];
                return true;
            }
            i += 2 + len;
        }
    }
    return false;
}

Expected<std::shared_ptr<BitmapData>> ImageCodec::decode(const uint8_t* bytes, size_t size) {
    int w = 0, h = 0;
    if (!bytes || size == 0) return Unexpected("no picture data");
    if (size > MAX_FILE_BYTES) return Unexpected("picture data too large");
    if (!probeSize(bytes, size, &w, &h)) return Unexpected("not a PNG or JPEG picture");
    // The product is taken in 64 bits so that two large sides cannot overflow before the
    // comparison.
    if (w <= 0 || h <= 0 || w > BitmapData::MAX_SIDE || h > BitmapData::MAX_SIDE ||
        int64_t(w) * h > BitmapData::MAX_PIXELS)
        return Unexpected("picture size out of range");
    // The probe accepted only the two signatures, so the first byte is enough to tell them apart.
    const bool png = bytes[0] == 0x89;
    std::string error;
    auto out = png ? PictureCodec::decodePng(bytes, size, w, h, &error)
                   : PictureCodec::decodeJpeg(bytes, size, w, h, &error);
    if (!out) return Unexpected(error.empty() ? "picture does not decode" : error);
    return out;
}

Expected<std::shared_ptr<BitmapData>> ImageCodec::loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Unexpected("cannot open " + path);
    in.seekg(0, std::ios::end);
    std::streamoff n = in.tellg();
    // A failed tellg returns -1 and is rejected here with empty files, before the buffer is
    // allocated.
    if (n <= 0 || size_t(n) > MAX_FILE_BYTES) return Unexpected("bad file size: " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), n);
    if (!in) return Unexpected("cannot read " + path);
    return decode(bytes);
}

Expected<std::vector<uint8_t>> ImageCodec::encodePng(const BitmapData& image) {
    if (image.empty()) return Unexpected("empty picture");
    std::vector<uint8_t> out;
    std::string error;
    if (!PictureCodec::encodePng(image, out, &error))
        return Unexpected("encoding failed: " + error);
    return out;
}

Expected<std::vector<uint8_t>> ImageCodec::encodeJpeg(const BitmapData& image, int quality) {
    if (image.empty()) return Unexpected("empty picture");
    // JPEG has no alpha: pixels keep their colour and lose their transparency.
    std::vector<uint8_t> out;
    std::string error;
    if (!PictureCodec::encodeJpeg(image, std::clamp(quality, 1, 100), out, &error))
        return Unexpected("encoding failed: " + error);
    return out;
}

Expected<void> ImageCodec::saveFile(const BitmapData& image, const std::string& path) {
    std::string lower = path;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // non-ASCII bytes can give.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool jpeg = lower.size() >= 4 && (lower.ends_with(".jpg") || lower.ends_with(".jpeg"));
    // Encoding finishes before the file is opened, since opening truncates it; a failed encode
    // leaves an existing file untouched.
    auto bytes = jpeg ? encodeJpeg(image, DEFAULT_JPEG_QUALITY) : encodePng(image);
    if (!bytes) return Unexpected(bytes.error());
    std::ofstream out(path, std::ios::binary);
    if (!out) return Unexpected("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    if (!out) return Unexpected("cannot write " + path);
    return {};
}

} // namespace veluna
