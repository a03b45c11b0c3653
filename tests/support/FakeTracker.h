#pragma once
// A scripted tracker for driver tests: reports whatever the test set, records what the driver
// passed to it.

#include <vector>

#include "app/facetracking/TrackerPort.h"

namespace veluna::testing {

struct FakeTrackerScript {
    bool ready = true;
    TrackerState state = TrackerState::FaceDetection;
    RectF face;
    Shape68 landmarks{};
    HeadRotation rotation;
    bool mouthHeld = false;
    // Recorded.
    std::vector<RectF> regions;
    // These lists grow by one entry per call, in call order; the frame size below keeps the latest
    // update only.
    std::vector<FaceDetectionSettings> detection;
    std::vector<FaceTrackingSettings> trackingSettings;
    int updates = 0;
    int lastFrameWidth = 0, lastFrameHeight = 0;
};

class FakeTracker : public TrackerPort {
public:
    explicit FakeTracker(FakeTrackerScript& script) : _s(script) {}
    bool ready() const override { return _s.ready; }
    void setDetectionRegion(const RectF& r) override { _s.regions.push_back(r); }
    void setDetectionSettings(const FaceDetectionSettings& d) override {
        _s.detection.push_back(d);
    }
    void setTrackingSettings(const FaceTrackingSettings& t) override {
        _s.trackingSettings.push_back(t);
    }
    TrackerState update(const TrackerImage& frame, double) override {
        ++_s.updates;
        _s.lastFrameWidth = frame.width;
        _s.lastFrameHeight = frame.height;
        return _s.state;
    }
    TrackerState state() const override { return _s.state; }
    const RectF& lastDetectedFace() const override { return _s.face; }
    const Shape68& landmarks() const override { return _s.landmarks; }
    const HeadRotation& rotation() const override { return _s.rotation; }
    bool mouthHeld() const override { return _s.mouthHeld; }

private:
    // Held by reference, so the script must outlive the tracker.
    FakeTrackerScript& _s;
};

} // namespace veluna::testing
