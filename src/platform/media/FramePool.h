#pragma once
// The frames a camera lends: at most `capacity` of them, made on first need and handed out again
// only when nobody holds them any more. A held frame is never handed out, so its pixels and
// stamps stay as they were delivered for as long as it is held; when every frame is held, take()
// gives nothing and the camera drops the frame it was about to make rather than growing. Safe to
// use from any thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/VideoFrame.h"

namespace veluna {

class FramePool {
public:
    explicit FramePool(size_t capacity) : _capacity(capacity) {}
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A frame nobody else holds, its old pixels kept for reuse; nullptr when all are held.
    std::shared_ptr<VideoFrame> take();
    // Frames made so far (never more than the capacity).
    size_t size() const;
    size_t capacity() const { return _capacity; }

private:
    mutable std::mutex _mutex;
    size_t _capacity;
    std::vector<std::shared_ptr<VideoFrame>> _frames;
};

} // namespace veluna
