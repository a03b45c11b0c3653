// The upload picture check: what the markers allow before any decoding, and the decode.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "server/JpegCheck.h"

using veluna::server::JpegCheck;

namespace {

std::string encode(const cv::Mat& img, std::vector<int> params = {}) {
    std::vector<std::uint8_t> out;
    cv::imencode(".jpg", img, out, params);
    return std::string(out.begin(), out.end());
}

std::string segment(unsigned char marker, const std::string& payload) {
    std::size_t len = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(len >> 8),
                       static_cast<char>(len & 0xFF)} +
           payload;
}

// A frame header for a side x side picture of `components` components.
std::string frame(unsigned char marker, int side, int components) {
    std::string p{'\x08',
                  static_cast<char>(side >> 8),
                  static_cast<char>(side & 0xFF),
                  static_cast<char>(side >> 8),
                  static_cast<char>(side & 0xFF),
                  static_cast<char>(components)};
    for (int c = 0; c < components; ++c) {
        p += {static_cast<char>(c + 1), '\x11', '\x00'};
    }
    return segment(marker, p);
}

// A scan header for component 1 with no entropy-coded data after it.
std::string emptyScan() { return segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)); }

// A 4096 x 4096 frame followed by `scans` empty scans: almost nothing to read, but a decoder
// runs over the whole picture once per scan.
std::string scanBomb(unsigned char marker, int scans) {
    std::string s = "\xFF\xD8" + frame(marker, 4096, 3);
    for (int i = 0; i < scans; ++i) {
        s += emptyScan();
    }
    return s + "\xFF\xD9";
}

} // namespace

TEST(JpegCheck, AcceptsTheBaselinePicturesTheAppSends) {
    cv::Mat colour(64, 48, CV_8UC3, cv::Scalar(40, 32, 129));
    cv::Mat grey(64, 48, CV_8UC1, cv::Scalar(90));
    for (const std::string& body : {encode(colour), encode(grey)}) {
        std::string why;
        JpegCheck::Header h = JpegCheck::readHeader(body, why);
        EXPECT_EQ(why, "");
        EXPECT_EQ(h.width, 48);
        EXPECT_EQ(h.height, 64);
        EXPECT_TRUE(h.sequential);
        EXPECT_EQ(h.scans, 1);
        EXPECT_EQ(JpegCheck::problem(body), "");
    }
}

TEST(JpegCheck, RefusesCostlyStructuresBeforeDecoding) {
    cv::Mat colour(64, 48, CV_8UC3, cv::Scalar(40, 32, 129));
    std::string baseline = encode(colour);
    // A four-component (CMYK-like) frame; the rest of a real file after its header.
    std::string four = "\xFF\xD8" + frame(0xC0, 512, 4) + emptyScan() + "\xFF\xD9";
    struct Case {
        const char* what;
        std::string body;
        const char* problem;
    } cases[] = {
        {"progressive picture", encode(colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
         "not a baseline or sequential JPEG"},
        {"progressive scan bomb", scanBomb(0xC2, 126000), "not a baseline or sequential JPEG"},
        {"baseline frame with many scans", scanBomb(0xC0, 5000), "too many scans"},
        {"four components", four, "neither grey nor YCbCr"},
        {"two components", "\xFF\xD8" + frame(0xC0, 64, 2) + emptyScan() + "\xFF\xD9",
         "neither grey nor YCbCr"},
        {"arithmetic coding", "\xFF\xD8" + frame(0xC9, 64, 3) + emptyScan() + "\xFF\xD9",
         "not a baseline or sequential JPEG"},
        {"huge frame", "\xFF\xD8" + frame(0xC0, 60000, 3) + emptyScan() + "\xFF\xD9",
         "the picture is larger than 4096 x 4096"},
        {"two frames", "\xFF\xD8" + frame(0xC0, 64, 3) + frame(0xC0, 64, 3) + "\xFF\xD9",
         "more than one frame header"},
        {"scan before frame", "\xFF\xD8" + emptyScan() + frame(0xC0, 64, 3) + "\xFF\xD9",
         "a scan before the frame header"},
        {"no scan", "\xFF\xD8" + frame(0xC0, 64, 3) + "\xFF\xD9", "no scan"},
        {"truncated", baseline.substr(0, baseline.size() - 10), "no end-of-image marker"},
        {"not a jpeg", "GIF89a", "no start-of-image marker"},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(JpegCheck::problem(c.body), c.problem) << c.what;
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Refused from the markers alone: no decoder ran over a 4096 x 4096 picture.
        EXPECT_LT(ms, 100) << c.what;
    }
}

// Whatever follows the first end-of-image marker would be stored and served back with the
// picture: a little padding is accepted, more is refused even when it ends in an end marker.
TEST(JpegCheck, NothingButPaddingFollowsTheFirstEndOfImage) {
    cv::Mat colour(64, 48, CV_8UC3, cv::Scalar(40, 32, 129));
    const std::string picture = encode(colour);
    struct Case {
        const char* what;
        std::string body;
        const char* problem;
    } cases[] = {
        {"padding", picture + std::string(JpegCheck::MAX_PADDING, '\0'), ""},
        {"a tail", picture + std::string(1000, 'x'), "data after the end-of-image marker"},
        {"a tail ending in an end marker", picture + std::string(1 << 20, 'x') + "\xFF\xD9",
         "data after the end-of-image marker"},
        {"a second picture", picture + picture, "data after the end-of-image marker"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JpegCheck::problem(c.body), c.problem) << c.what;
    }
}
