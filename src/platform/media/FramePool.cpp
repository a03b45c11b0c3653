#include "platform/media/FramePool.h"

#include <atomic>

namespace veluna {

std::shared_ptr<VideoFrame> FramePool::take() {
    std::lock_guard lock(_mutex);
    for (const std::shared_ptr<VideoFrame>& f : _frames) {
        // Only the pool holds it: nobody can reach it but through the pool, which hands it out
        // under this lock. The fence orders the last holder's reads before the next writes.
        if (f.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            return f;
        }
    }
    if (_frames.size() >= _capacity) return nullptr;
    return _frames.emplace_back(std::make_shared<VideoFrame>());
}

size_t FramePool::size() const {
    std::lock_guard lock(_mutex);
    return _frames.size();
}

} // namespace veluna
