#pragma once
// What the face tracking driver passes to the face tracker and reads back, as an interface, so the
// driver runs on the platform tracker in the app and on scripted results in tests.
//
// Input: a tracker frame (tracker-frame pixels, ARGB32) and its time in milliseconds.
// Output, in tracker-frame pixels: the state, the last detected face rectangle, 68 points in the
// landmark table layout, the head rotation in radians, and whether the mouth is covered.

#include <memory>
#include <string>

#include "platform/face/FaceTracker.h"

namespace veluna {

class TrackerPort {
public:
    virtual ~TrackerPort() = default;

    // Whether the tracker can work (its model loaded); the driver configures it only then.
    virtual bool ready() const = 0;
    virtual void setDetectionRegion(const RectF& region) = 0;
    virtual void setDetectionSettings(const FaceDetectionSettings& settings) = 0;
    virtual void setTrackingSettings(const FaceTrackingSettings& settings) = 0;

    virtual TrackerState update(const TrackerImage& frame, double timeMs) = 0;
    virtual TrackerState state() const = 0;
    virtual const RectF& lastDetectedFace() const = 0;
    virtual const Shape68& landmarks() const = 0;
    virtual const HeadRotation& rotation() const = 0;
    // While tracking: the mouth is covered and its points held (FaceTracker::mouthHeld()), so
    // the lips are not drawn on this frame. A tracker that never holds a mouth keeps the default.
    virtual bool mouthHeld() const { return false; }

    // The platform tracker with the 68-point predictor at `predictorPath`.
    static std::unique_ptr<TrackerPort> platform(const std::string& predictorPath);
    // The platform tracker on `backend` with its model in the default place (a mesh that cannot
    // be loaded falls back to the 68-point predictor; FaceTracker.h).
    static std::unique_ptr<TrackerPort> platform(LandmarkBackend backend);
};

} // namespace veluna
