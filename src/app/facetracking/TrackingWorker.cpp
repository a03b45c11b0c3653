#include "app/facetracking/TrackingWorker.h"

#include <chrono>

#include "platform/core/EventLoop.h"

namespace veluna {

// The job the loop hands in and the state shared with posted results, which may outlive the
// worker (`alive` tells them).
struct TrackingWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool due = false;
    bool stop = false;
    TrackerImage frame;
    double timeMs = 0.0;
    bool alive = true; // loop thread only
};

TrackingWorker::TrackingWorker(TrackerPort& tracker, EventLoop& loop,
                               std::function<void(const Result&)> done)
    : _tracker(tracker), _loop(loop), _done(std::move(done)), _shared(std::make_shared<Shared>()) {
    _thread = std::thread([this] { run(); });
}

TrackingWorker::~TrackingWorker() {
    _shared->alive = false;
    {
        std::lock_guard lock(_shared->mutex);
        _shared->stop = true;
    }
    _shared->wake.notify_all();
    if (_thread.joinable()) _thread.join();
}

bool TrackingWorker::submit(const TrackerImage& frame, double timeMs) {
    if (_busy) return false;
    _busy = true;
    {
        std::lock_guard lock(_shared->mutex);
        _shared->frame = frame;
        _shared->timeMs = timeMs;
        _shared->due = true;
    }
    _shared->wake.notify_one();
    return true;
}

void TrackingWorker::run() {
    std::shared_ptr<Shared> shared = _shared;
    for (;;) {
        TrackerImage frame;
        double timeMs = 0.0;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->due || shared->stop; });
            if (shared->stop) return;
            shared->due = false;
            frame = shared->frame;
            timeMs = shared->timeMs;
        }
        const auto t0 = std::chrono::steady_clock::now();
        Result r;
        r.state = _tracker.update(frame, timeMs);
        r.face = _tracker.lastDetectedFace();
        r.landmarks = _tracker.landmarks();
        r.rotation = _tracker.rotation();
        r.mouthHeld = _tracker.mouthHeld();
        r.updateMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        _loop.post([this, shared, r] {
            if (!shared->alive) return;
            _busy = false;
            _done(r);
        });
    }
}

} // namespace veluna
