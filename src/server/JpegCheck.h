#pragma once

#include <cstddef>
#include <string>

// Whether an uploaded body is a JPEG image the server is willing to keep. The markers are read
// before anything is decoded, so that a small file can cost neither much time nor much memory:
// one sequential (baseline or extended) frame of at most 4096 x 4096 pixels with one (grey) or
// three (YCbCr) components, a few scans, the end-of-image marker; then a successful decode. The
// app sends baseline YCbCr pictures; progressive files (whose decoder keeps every coefficient of
// the picture in memory and whose scan count has no natural limit) are refused.
namespace veluna::server {

class JpegCheck {
public:
    static constexpr int MAX_SIDE = 4096;
    // A sequential frame has one interleaved scan, or one per component.
    static constexpr int MAX_SCANS = 4;

    struct Header {
        int width = 0;
        int height = 0;
        int components = 0;
        int scans = 0;
        bool sequential = false; // a baseline or extended sequential Huffman frame
        std::size_t end = 0;     // just past the first end-of-image marker
    };
    // Encoders may pad after the end-of-image marker; anything longer after the first one is
    // refused, even when it ends in another end marker.
    static constexpr std::size_t MAX_PADDING = 64;
    // What the markers say; `problem` is empty when the structure is acceptable.
    static Header readHeader(const std::string& bytes, std::string& problem);
    // Empty when the body is acceptable, else why not.
    static std::string problem(const std::string& bytes);
    static bool isAcceptable(const std::string& bytes) { return problem(bytes).empty(); }
};

} // namespace veluna::server
