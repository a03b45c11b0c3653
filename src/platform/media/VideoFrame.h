#pragma once
// One camera frame as the sensor delivers it: landscape, `width` x `height` pixels, rows `stride`
// bytes apart (width * 4), 4 bytes a pixel in Cairo ARGB32 layout (memory order B, G, R, A on
// little-endian; always opaque, A = 255). `sequence` counts delivered frames from 1; `timeMs` is
// the loop time of delivery.
//
// The pixels are an opaque picture shared by reference: a camera lends its frames (see Camera.h)
// and every holder reads the same pixels, so that no one copies them. A picture is written only
// by the one who made it and only while nobody else holds it.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/display/BitmapData.h"

namespace veluna {

struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::shared_ptr<BitmapData> picture;
    uint64_t sequence = 0;
    double timeMs = 0.0;

    bool empty() const { return width <= 0 || height <= 0 || !picture || picture->empty(); }
    // The pixel bytes (nullptr when there is no picture) and their count.
    const uint8_t* pixels() const {
        return picture ? reinterpret_cast<const uint8_t*>(picture->data()) : nullptr;
    }
    size_t byteCount() const { return picture ? size_t(picture->stride()) * picture->height() : 0; }

    // Makes the frame `w` x `h` with pixels it may write: the picture is kept when it has that
    // size and nobody else holds it, else a new one is made (black). Returns the pixel bytes for
    // writing, nullptr for a size a picture cannot have.
    uint8_t* allocate(int w, int h) {
        if (!picture || picture->width() != w || picture->height() != h || picture.use_count() > 1)
            picture = BitmapData::create(w, h, Transparency::Opaque, 0xFF000000);
        if (picture->empty()) {
            picture.reset();
            width = height = stride = 0;
            return nullptr;
        }
        width = w;
        height = h;
        stride = picture->stride();
        return reinterpret_cast<uint8_t*>(picture->data());
    }

    // Copies pixels and metadata into `out`, reusing its picture when it may.
    void copyTo(VideoFrame& out) const {
        out.sequence = sequence;
        out.timeMs = timeMs;
        if (empty()) {
            out.picture.reset();
            out.width = out.height = out.stride = 0;
            return;
        }
        uint8_t* dst = out.allocate(width, height);
        if (dst) std::copy(pixels(), pixels() + byteCount(), dst);
    }
};

} // namespace veluna
