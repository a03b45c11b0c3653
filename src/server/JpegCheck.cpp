#include "server/JpegCheck.h"

#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace veluna::server {

JpegCheck::Size JpegCheck::frameSize(const std::string& s) {
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8) {
        return {};
    }
    std::size_t i = 2;
    while (i + 4 <= s.size()) {
        if (u8(i) != 0xFF) {
            return {};
        }
        unsigned char marker = u8(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) {
            return {}; // a scan or the end before any frame header
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        std::size_t len = (std::size_t(u8(i + 2)) << 8) | u8(i + 3);
        if (len < 2 || i + 2 + len > s.size()) {
            return {};
        }
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (len < 7) {
                return {};
            }
            int h = (int(u8(i + 5)) << 8) | u8(i + 6);
            int w = (int(u8(i + 7)) << 8) | u8(i + 8);
            return {w, h};
        }
        i += 2 + len;
    }
    return {};
}

bool JpegCheck::isAcceptable(const std::string& s) {
    Size size = frameSize(s);
    if (size.width <= 0 || size.height <= 0 || size.width > MAX_SIDE || size.height > MAX_SIDE) {
        return false;
    }
    // Encoders may pad after the end marker; it must be among the last bytes.
    bool ended = false;
    for (std::size_t i = s.size(); i >= 2 && s.size() - i < 64; --i) {
        if (static_cast<unsigned char>(s[i - 2]) == 0xFF &&
            static_cast<unsigned char>(s[i - 1]) == 0xD9) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        return false;
    }
    std::vector<unsigned char> buf(s.begin(), s.end());
    cv::Mat img = cv::imdecode(buf, cv::IMREAD_REDUCED_GRAYSCALE_2);
    return !img.empty();
}

} // namespace veluna::server
