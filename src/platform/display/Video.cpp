#include "platform/display/Video.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veluna {

Video::Video(int videoWidth, int videoHeight)
    : _videoWidth(std::clamp(videoWidth, 0, BitmapData::MAX_SIDE)),
      _videoHeight(std::clamp(videoHeight, 0, BitmapData::MAX_SIDE)) {}

void Video::setFrame(const uint8_t* argb32, int w, int h, int strideBytes) {
    if (!argb32 || w <= 0 || h <= 0 || w > BitmapData::MAX_SIDE || h > BitmapData::MAX_SIDE ||
        strideBytes < w * 4) {
        clear();
        return;
    }
    // Reuse the buffer while the size stays; a shared frame handed out earlier is not written.
    if (!_frame || _frame->width() != w || _frame->height() != h || _frame.use_count() > 1)
        _frame = BitmapData::create(w, h, Transparency::Opaque, 0xFF000000);
    if (_frame->empty()) return;
    uint32_t* out = _frame->data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = argb32 + size_t(y) * strideBytes;
        uint32_t* dst = out + size_t(y) * w;
        int x = 0;
#if defined(__SSE2__)
        const __m128i opaque = _mm_set1_epi32(int(0xFF000000));
        for (; x + 4 <= w; x += 4) {
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(x) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(p, opaque));
        }
#endif
        for (; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, src + size_t(x) * 4, 4);
            dst[x] = p | 0xFF000000;
        }
    }
    _frame->markChanged();
    ++_frameCount;
}

// A null pointer is accepted too: it empties the frame and still advances the count.
void Video::setFrame(std::shared_ptr<BitmapData> frame) {
    _frame = std::move(frame);
    ++_frameCount;
}

void Video::clear() { _frame.reset(); }

} // namespace veluna
