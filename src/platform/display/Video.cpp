#include "platform/display/Video.h"

#include <algorithm>
#include <cstring>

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
        _frame = BitmapData::create(w, h, false, 0xFF000000);
    if (_frame->empty()) return;
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(argb32 + size_t(y) * strideBytes);
        uint32_t* dst = _frame->data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000;
    }
    _frame->markChanged();
    ++_frameCount;
}

void Video::setFrame(std::shared_ptr<BitmapData> frame) {
    _frame = std::move(frame);
    ++_frameCount;
}

void Video::clear() { _frame.reset(); }

} // namespace veluna
