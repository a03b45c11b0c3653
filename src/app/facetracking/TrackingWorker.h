#pragma once
// Runs a tracker's updates on a thread of its own, so that a slow update (a detector scan) never
// holds the event loop: the loop hands in a tracker frame and goes on drawing; the result comes
// back on the loop's thread through `done`. One update runs at a time: while it runs the worker
// is busy and takes no frame (the caller keeps only its newest one for when it is free, never a
// queue). The frame's pixels must stay unchanged until `done` is called.
//
// The tracker is the worker's from start to destruction; the caller configures it before.
// Destroy the worker on the loop's thread before the loop ends: it waits for a running update and
// drops its result.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/facetracking/TrackerPort.h"

namespace veluna {

class EventLoop;

class TrackingWorker {
public:
    struct Result {
        TrackerState state = TrackerState::FaceDetection;
        RectF face;
        Shape68 landmarks{};
        HeadRotation rotation{};
        bool mouthHeld = false; // the mouth is covered and held (TrackerPort::mouthHeld())
        // Wall time of the update, milliseconds.
        double updateMs = 0.0;
    };

    TrackingWorker(TrackerPort& tracker, EventLoop& loop, std::function<void(const Result&)> done);
    ~TrackingWorker();
    TrackingWorker(const TrackingWorker&) = delete;
    TrackingWorker& operator=(const TrackingWorker&) = delete;

    // Starts an update of `frame` at `timeMs`; false (nothing started) while one is running.
    bool submit(const TrackerImage& frame, double timeMs);
    bool busy() const { return _busy; }

private:
    struct Shared;
    void run();

    TrackerPort& _tracker;
    EventLoop& _loop;
    std::function<void(const Result&)> _done;
    bool _busy = false;
    std::shared_ptr<Shared> _shared;
    std::thread _thread;
};

} // namespace veluna
