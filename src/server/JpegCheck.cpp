#include "server/JpegCheck.h"

#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace veluna::server {

JpegCheck::Header JpegCheck::readHeader(const std::string& s, std::string& problem) {
    Header h;
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto fail = [&](const char* why) {
        problem = why;
        return h;
    };
    problem.clear();
    if (s.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8) return fail("no start-of-image marker");
    bool frame = false;
    std::size_t i = 2;
    while (i + 2 <= s.size()) {
        if (u8(i) != 0xFF) return fail("damaged marker structure");
        unsigned char marker = u8(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD9) {
            if (h.scans == 0) return fail("no scan");
            h.end = i + 2;
            return h;
        }
        if (marker == 0xD8) return fail("a second start-of-image marker");
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 4 > s.size()) break;
        std::size_t len = (std::size_t(u8(i + 2)) << 8) | u8(i + 3);
        if (len < 2 || i + 2 + len > s.size()) return fail("a marker segment runs past the end");
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (frame) return fail("more than one frame header");
            frame = true;
            if (len < 8) return fail("a short frame header");
            h.height = (int(u8(i + 5)) << 8) | u8(i + 6);
            h.width = (int(u8(i + 7)) << 8) | u8(i + 8);
            h.components = u8(i + 9);
            h.sequential = marker == 0xC0 || marker == 0xC1;
            if (len != 8 + 3 * std::size_t(h.components))
                return fail("a frame header of the wrong length");
            if (!h.sequential) return fail("not a baseline or sequential JPEG");
            if (h.components != 1 && h.components != 3) return fail("neither grey nor YCbCr");
            if (h.width <= 0 || h.height <= 0 || h.width > MAX_SIDE || h.height > MAX_SIDE)
                return fail("the picture is larger than 4096 x 4096");
        }
        i += 2 + len;
        if (marker != 0xDA) continue;
        if (!frame) return fail("a scan before the frame header");
        if (++h.scans > MAX_SCANS) return fail("too many scans");
        // Skip the entropy-coded data: it ends at the first marker other than a stuffed zero or
        // a restart marker.
        while (i + 1 < s.size()) {
            if (u8(i) != 0xFF) {
                ++i;
                continue;
            }
            unsigned char next = u8(i + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) i += 2;
            else if (next == 0xFF) ++i;
            else break;
        }
    }
    return fail("no end-of-image marker");
}

std::string JpegCheck::problem(const std::string& s) {
    std::string why;
    Header h = readHeader(s, why);
    if (!why.empty()) return why;
    if (s.size() - h.end > MAX_PADDING) return "data after the end-of-image marker";
    // A sequential decode keeps a few rows in memory; the half-size grey picture is at most
    // 2048 x 2048 bytes.
    std::vector<unsigned char> buf(s.begin(), s.end());
    cv::Mat img = cv::imdecode(buf, cv::IMREAD_REDUCED_GRAYSCALE_2);
    return img.empty() ? "the picture cannot be decoded" : "";
}

} // namespace veluna::server
