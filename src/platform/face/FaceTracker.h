#pragma once
// The face tracker: one frame in, state, face rectangle, 68 landmarks and head rotation out.
//
// Input: a tracker frame (Cairo ARGB32 or 8-bit grey, any size; the app passes 480 x 640 or
// 360 x 640) and its time in milliseconds. Output, all in tracker-frame pixels: the state, the last
// detected face rectangle, the 68 points in the app's landmark table layout (LandmarkRemap.h) and
// the head rotation in radians (HeadPose.h).
//
// While no face is held the tracker scans the detection region with a HOG face detector on a
// downscaled grey image (state FaceDetection). A hit is fitted with the 68-point shape predictor
// and the face is held (TrackingStart for that frame). Later frames refit the predictor in a box
// derived from the previous frame's landmarks (Tracking); a crop around the face is re-checked by
// the detector every few frames, and the face is dropped (back to FaceDetection, with a new scan
// in the same frame) when that check fails twice in a row, when the face leaves the frame or
// when its size leaves the tracking limits. Landmarks are smoothed per coordinate by a One-Euro
// filter, which keeps a still face still and lets a moving face follow.
//
// One update costs a landmark fit (~3-4 ms) while tracking and a detector scan (~15-25 ms)
// while searching, on one core. The predictor is loaded once per process (FaceModels.h).

#include <memory>
#include <string>

#include "platform/face/FaceModels.h"
#include "platform/face/FaceTypes.h"
#include "platform/face/HeadPose.h"

namespace veluna {

enum class TrackerState {
    NotReady,      // the predictor could not be loaded; every update reports this
    FaceDetection, // no face held; the last detected rectangle may still be reported
    TrackingStart, // a face was found this frame; points and rotation are valid
    Tracking,      // the held face was followed; points and rotation are valid
};

struct TrackerImage {
    enum class Format { Argb32, Grey8 };
    // Argb32: 4 bytes a pixel, in memory B, G, R, A (Cairo ARGB32/RGB24 on little-endian).
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes from one row to the next
    Format format = Format::Argb32;
};

// The driver's six face detection values, in the order it passes them (5, 0.5, 10, 0.06, 6,
// false). This tracker's scan is fixed by its own constants (a face of at least ~100 tracker
// pixels, scanned at 0.8 scale); it keeps these values for the driver but they change nothing:
// `maxFaces`: one face, the most confident hit, is tracked; `scaleStep`: the HOG pyramid steps
// by 5/6; `minNeighbours`, `minSizeRatio`, `scanPeriod` and `fastScan` have no counterpart here.
struct FaceDetectionSettings {
    int maxFaces = 5;
    double scaleStep = 0.5;
    int minNeighbours = 10;
    double minSizeRatio = 0.06;
    int scanPeriod = 6;
    bool fastScan = false;
};

// The driver's three face tracking values (40, 400, 1). `minFaceSize` and `maxFaceSize`: the
// held face's box width in tracker pixels must stay within these, else the face is dropped and
// detection hits outside them are ignored. `smoothing`: strength of the landmark smoothing
// (1 the tuned default, 0 off, larger values smooth a still face harder).
struct FaceTrackingSettings {
    int minFaceSize = 40;
    int maxFaceSize = 400;
    double smoothing = 1.0;
};

class FaceTracker {
public:
    explicit FaceTracker(const std::string& predictorPath = FaceModels::DEFAULT_PREDICTOR_PATH);
    FaceTracker(const FaceTracker&) = delete;
    FaceTracker& operator=(const FaceTracker&) = delete;
    ~FaceTracker();

    bool ready() const;
    // Why the tracker is not ready (empty when it is).
    const std::string& error() const;

    // Where the detector scans, in tracker-frame pixels (default: the whole frame). Tracking
    // follows a held face anywhere in the frame.
    void setDetectionRegion(const RectF& region);
    void setDetectionSettings(const FaceDetectionSettings& settings);
    void setTrackingSettings(const FaceTrackingSettings& settings);
    const FaceDetectionSettings& detectionSettings() const;
    const FaceTrackingSettings& trackingSettings() const;

    // Processes one frame; `timeMs` is the frame's time (loop clock), used by the smoothing.
    // A frame with no pixels or a non-positive size reports FaceDetection and drops the face.
    TrackerState update(const TrackerImage& frame, double timeMs);
    // Drops the held face; the next update scans again.
    void reset();

    TrackerState state() const;
    // The last detector hit, scaled to the frame; width 0 before the first one.
    const RectF& lastDetectedFace() const;
    // Valid in TrackingStart and Tracking: the smoothed points in the landmark table layout,
    // the same points in the predictor's iBUG numbering, and the head rotation.
    const Shape68& landmarks() const;
    const Shape68& ibugLandmarks() const;
    const HeadRotation& rotation() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace veluna
