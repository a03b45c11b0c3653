#pragma once
// One camera frame as the sensor delivers it: landscape, `width` x `height` pixels, rows `stride`
// bytes apart, 4 bytes a pixel in Cairo ARGB32 layout (memory order B, G, R, A on little-endian;
// always opaque, A = 255). `sequence` counts delivered frames from 1; `timeMs` is the loop time of
// delivery.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace veluna {

struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;
    uint64_t sequence = 0;
    double timeMs = 0.0;

    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    // Copies pixels and metadata into `out`, reusing its buffer when it is large enough.
    void copyTo(VideoFrame& out) const {
        out.width = width;
        out.height = height;
        out.stride = stride;
        out.sequence = sequence;
        out.timeMs = timeMs;
        out.pixels.resize(pixels.size());
        std::copy(pixels.begin(), pixels.end(), out.pixels.begin());
    }
};

} // namespace veluna
