#include "app/facetracking/TrackerPort.h"

#include <cstdio>

namespace veluna {

namespace {

class PlatformTracker : public TrackerPort {
public:
    explicit PlatformTracker(const std::string& path) : _tracker(path) {}
    explicit PlatformTracker(LandmarkBackend backend)
        : _tracker(backend, backend == LandmarkBackend::Mesh ? std::string()
                                                             : FaceModels::DEFAULT_PREDICTOR_PATH) {
        if (!_tracker.error().empty())
            std::fprintf(stderr, "face tracker: %s\n", _tracker.error().c_str());
    }

    bool ready() const override { return _tracker.ready(); }
    void setDetectionRegion(const RectF& region) override { _tracker.setDetectionRegion(region); }
    void setDetectionSettings(const FaceDetectionSettings& settings) override {
        _tracker.setDetectionSettings(settings);
    }
    void setTrackingSettings(const FaceTrackingSettings& settings) override {
        _tracker.setTrackingSettings(settings);
    }
    TrackerState update(const TrackerImage& frame, double timeMs) override {
        return _tracker.update(frame, timeMs);
    }
    TrackerState state() const override { return _tracker.state(); }
    const RectF& lastDetectedFace() const override { return _tracker.lastDetectedFace(); }
    const Shape68& landmarks() const override { return _tracker.landmarks(); }
    const HeadRotation& rotation() const override { return _tracker.rotation(); }
    bool mouthHeld() const override { return _tracker.mouthHeld(); }

private:
    FaceTracker _tracker;
};

} // namespace

// The caller owns the result, which is never null; a predictor that did not load shows only
// through ready().
std::unique_ptr<TrackerPort> TrackerPort::platform(const std::string& predictorPath) {
    return std::make_unique<PlatformTracker>(predictorPath);
}

std::unique_ptr<TrackerPort> TrackerPort::platform(LandmarkBackend backend) {
    return std::make_unique<PlatformTracker>(backend);
}

} // namespace veluna
