// The app's PNG and JPEG decoder against OpenCV's on the same bytes (colour, alpha, grey, 16-bit,
// palette with a transparent entry, grey JPEG), and on damaged data.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/display/ImageCodec.h"

using namespace veluna;

namespace {

// Neither is a multiple of 8, so the JPEG blocks at the right and bottom edges are only partly
// filled.
constexpr int W = 23, H = 17;

// A picture with a different value in every channel of every pixel.
cv::Mat pattern(int type) {
    cv::Mat m(H, W, type);
    const int channels = m.channels();
    const double top = m.depth() == CV_16U ? 65535.0 : 255.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c) {
                // The remainder keeps the value below top. For x = 1, y = 2, c = 1 the sum is 272,
                // and 272 / 300 * 255 gives 231 after truncation.
                double v = std::fmod((x * 37 + y * 91 + c * 53) / 300.0, 1.0) * top;
                if (m.depth() == CV_16U) m.ptr<uint16_t>(y)[x * channels + c] = uint16_t(v);
                else m.ptr<uint8_t>(y)[x * channels + c] = uint8_t(v);
            }
    return m;
}

// OpenCV picks the format from the extension and takes the channels in blue, green, red order.
std::vector<uint8_t> encoded(const cv::Mat& m, const std::string& ext) {
    std::vector<uint8_t> out;
    cv::imencode(ext, m, out);
    return out;
}

// Most significant byte first, as PNG requires: 23 becomes 0, 0, 0, 23.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// The length counts the data alone, while the checksum covers the type and the data but not the
// length.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A 4-colour palette PNG whose colour 2 is half transparent.
std::vector<uint8_t> palettePng() {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, W);
    put32(ihdr, H);
    // Eight bits per index, colour type 3 for a palette, then the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250});
    // Alpha for the first three entries; the fourth has none listed and is therefore opaque.
    chunk(png, "tRNS", {255, 255, 128});
    std::vector<uint8_t> raw;
    for (int y = 0; y < H; ++y) {
        // Each PNG row starts with a filter byte, and 0 means the row is stored unfiltered.
        raw.push_back(0);
        for (int x = 0; x < W; ++x) raw.push_back(uint8_t((x + y) % 4));
    }
    // compress reads n as the buffer's capacity and overwrites it with the size used, so the
    // buffer is trimmed afterwards.
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    compress(z.data(), &n, raw.data(), uLong(raw.size()));
    z.resize(n);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// OpenCV's reading as unpremultiplied 0xAARRGGBB.
uint32_t reference(const cv::Mat& m, int x, int y) {
    cv::Mat e = m;
    // 65535 / 257 is exactly 255, so the full 16-bit range maps onto 8 bits.
    if (m.depth() == CV_16U) m.convertTo(e, CV_8U, 1.0 / 257.0);
    const uint8_t* p = e.ptr<uint8_t>(y) + x * e.channels();
    switch (e.channels()) {
    case 1: return 0xFF000000u | p[0] << 16 | p[0] << 8 | p[0];
    case 3: return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
    default: return uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    }
}

} // namespace

TEST(PictureCodec, DecodesLikeOpenCv) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool transparent;
        // Largest difference allowed per channel: none for 8-bit PNG, one step where 16-bit
        // reduction or JPEG decoding may round differently.
        int tolerance;
    };
    const Case cases[] = {
        {"colour png", encoded(pattern(CV_8UC3), ".png"), false, 0},
        {"png with alpha", encoded(pattern(CV_8UC4), ".png"), true, 0},
        {"grey png", encoded(pattern(CV_8UC1), ".png"), false, 0},
        {"16-bit png", encoded(pattern(CV_16UC3), ".png"), false, 1},
        {"16-bit grey png", encoded(pattern(CV_16UC1), ".png"), false, 1},
        {"palette png with a transparent colour", palettePng(), true, 0},
        {"colour jpeg", encoded(pattern(CV_8UC3), ".jpg"), false, 1},
        {"grey jpeg", encoded(pattern(CV_8UC1), ".jpg"), false, 1},
    };
    for (const Case& c : cases) {
        auto decoded = ImageCodec::decode(c.bytes);
        ASSERT_TRUE(decoded) << c.label << ": " << decoded.error();
        std::shared_ptr<BitmapData> b = *decoded;
        EXPECT_EQ(b->width(), W) << c.label;
        EXPECT_EQ(b->height(), H) << c.label;
        EXPECT_EQ(b->transparent(), c.transparent) << c.label;
        // Unchanged mode keeps alpha, depth and channel count, which the conversion in reference
        // depends on.
        cv::Mat ref = cv::imdecode(c.bytes, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(ref.empty()) << c.label;
        int worst = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t want = reference(ref, x, y), got = b->getPixel32(x, y);
                // Premultiplied storage rounds the colour of nearly transparent pixels.
                int slack = (want >> 24) < 255 ? 255 / std::max(1u, want >> 24) + 1 : 0;
                // Alpha, at s = 24, gets no slack. Colour at alpha 128 gets 255 / 128 + 1 = 2, and
                // at alpha 0 it gets 256, so the colour of a clear pixel is ignored.
                for (int s = 0; s <= 24; s += 8) {
                    int d = std::abs(int((want >> s) & 0xFF) - int((got >> s) & 0xFF));
                    worst = std::max(worst, s == 24 ? d : std::max(0, d - slack));
                }
            }
        EXPECT_LE(worst, c.tolerance) << c.label;
    }
}

TEST(PictureCodec, DamagedDataGivesAnErrorNotACrash) {
    for (const std::vector<uint8_t>& good :
         {encoded(pattern(CV_8UC4), ".png"), encoded(pattern(CV_8UC3), ".jpg"), palettePng()}) {
        // Cut anywhere after the header.
        for (size_t cut = 30; cut < good.size(); cut += 7) {
            std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
            // A shortened picture may decode or fail; what is required is that a failure carries a
            // message.
            auto b = ImageCodec::decode(part);
            if (!b) {
                EXPECT_FALSE(b.error().empty());
            }
        }
        // Flip bytes in the body.
        std::vector<uint8_t> bad = good;
        // The first 40 bytes stay intact, so the format is still recognised and the damage lies
        // beyond the signature.
        for (size_t i = 40; i < bad.size(); i += 13) bad[i] ^= 0x5A;
        if (auto b = ImageCodec::decode(bad); !b) {
            EXPECT_FALSE(b.error().empty());
        }
    }
    // A PNG whose header claims another size than its data holds.
    std::vector<uint8_t> png = encoded(pattern(CV_8UC3), ".png");
    // The width fills bytes 16 to 19, after the 8-byte signature and the chunk's length and type;
    // byte 19 is its lowest.
    png[19] = 0x40; // width 64 instead of 23; the header's checksum no longer matches
    auto refused = ImageCodec::decode(png);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

TEST(PictureCodec, EncodedPicturesReadBackInOpenCv) {
    auto b = BitmapData::create(W, H, Transparency::Transparent, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b->setPixel32(x, y, 0xFF000000u | uint32_t(x * 11) << 16 | uint32_t(y * 15));
    b->setPixel32(3, 4, 0x80FF8000);
    auto png = ImageCodec::encodePng(*b);
    ASSERT_TRUE(png);
    cv::Mat m = cv::imdecode(*png, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(m.channels(), 4);
    EXPECT_EQ(reference(m, 5, 6), b->getPixel32(5, 6));
    EXPECT_EQ(reference(m, 3, 4) >> 24, 0x80u);
    auto jpg = ImageCodec::encodeJpeg(*b, 95);
    ASSERT_TRUE(jpg);
    cv::Mat j = cv::imdecode(*jpg, cv::IMREAD_COLOR);
    ASSERT_EQ(j.cols, W);
    uint32_t got = reference(j, 10, 10), want = b->getPixel32(10, 10);
    for (int s = 0; s <= 16; s += 8)
        EXPECT_LE(std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)), 12);
}
