#pragma once

#include <cstddef>
#include <string>

// Whether an uploaded body is a JPEG image the server is willing to keep: the start-of-image
// marker, a frame header with sane dimensions (checked before anything is decoded, so a tiny file
// cannot claim a huge picture), the end-of-image marker, and a successful decode.
namespace veluna::server {

class JpegCheck {
public:
    static constexpr int MAX_SIDE = 4096;

    struct Size {
        int width = 0;
        int height = 0;
    };
    // The frame size from the markers; {0, 0} when the stream is not a well-formed JPEG header.
    static Size frameSize(const std::string& bytes);
    static bool isAcceptable(const std::string& bytes);
};

} // namespace veluna::server
