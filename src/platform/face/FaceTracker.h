#pragma once
// The face tracker: one frame in, state, face rectangle, 68 landmarks and head rotation out.
//
// Input: a tracker frame (Cairo ARGB32 or 8-bit grey, any size; the app passes 480 x 640 or
// 360 x 640) and its time in milliseconds. Output, all in tracker-frame pixels: the state, the last
// detected face rectangle, the 68 points in the app's landmark table layout (LandmarkRemap.h) and
// the head rotation in radians (HeadPose.h).
//
// While no face is held the tracker scans the detection region with a HOG face detector on a
// downscaled grey image (state FaceDetection): a whole scan for faces from ~100 tracker pixels,
// and on the frames between, one tile of the region at a larger scale for faces down to ~55
// pixels. A hit is fitted with the 68-point shape predictor and the face is held (TrackingStart
// for that frame). Later frames predict where the face is from its last two fits (constant
// velocity of centre, size and turn), fit in the box the detector would have put there (a face
// turned in the picture in a crop turned upright), and judge the fit: one that lands away from
// the prediction is fitted again where it landed; one whose size, proportions or look (against
// the face as the detector last confirmed it) are off is checked by the detector on a small crop
// at once, and the face is dropped on that frame if the check fails. A crop around the face is
// also checked every few frames (cut out on one frame, scanned on the next), by the detector's
// filter for a face looking ahead first and by its other filters on the next frame only when
// that one misses; two failed checks in a row, the face leaving the frame or its size leaving the
// tracking limits drop it too (back to FaceDetection, with a new scan in the same frame). The
// smoothing holds the face's shape still in its own frame and lets its position, size and turn
// follow quickly, so a still face stays still and a moving one does not lag.
//
// With the mesh backend the fit runs the mesh network in a crop placed the same way (its side
// and offset calibrated against the points when the detector confirms the face, turned with the
// face), and a fit the network itself scores as no face counts as lost; the whole scans while
// searching are the mesh's own short-range detector on a square of the region
// (ShortRangeDetector.h, ~2 ms), the small-face tiles and the checks of the held face stay the HOG
// detector's.
//
// With either backend a fit whose mouth is out of proportion with the rest of it, or looks unlike
// the mouth the detector last confirmed (a hand over it), keeps its lower face where the rest of
// the fit puts the confirmed one (for at most three seconds), so makeup never follows the points
// onto the cover; a face found again soon after it was lost is judged the same way.
//
// The 68-point model fits a dark face (its box's mean grey level under 110 of 255) in a copy of
// its surroundings brightened to that level, where it fits as on a bright one.
//
// The head rotation is the 68-point fit's of a generic face (HeadPose.h); with the mesh backend it
// is read from the mesh's own depth instead, smoothed like the face's turn in the picture.
//
// One update costs a landmark fit (~0.7 ms; the mesh ~0.9 ms) while tracking, a second fit on
// frames where the face moved unexpectedly, a small detector check every tenth frame (~0.4 ms,
// split over two frames), and a detector scan (~15-25 ms) while searching, on one core. The points
// keep their sub-pixel part. The landmark model is loaded once per process (FaceModels.h).

#include <memory>
#include <string>

#include "platform/face/FaceMesh.h"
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
// false). This tracker's scan is fixed by its own constants (whole scans for faces of at least
// ~100 tracker pixels at 0.8 scale, tiles for faces down to ~55 pixels at 1.45 scale); it keeps
// these values for the driver but they change nothing:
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

// What a tracker has done since it was made or its counters were last cleared: frames, landmark
// fits (a frame that fits twice counts two, `refits` the second ones), fits in a crop turned
// upright, detector checks of the held face (periodic first and second parts, counted on the frames
// that scan them, and checks of an unsure fit), whole or partial scans while searching, head
// rotations estimated, and fits whose covered mouth was held.
struct TrackerCounters {
    long frames = 0;
    long fits = 0;
    long refits = 0;
    long turnedFits = 0;
    long checks = 0;
    long secondChecks = 0;
    long unsureChecks = 0;
    long scans = 0;
    long rotations = 0;
    long heldMouths = 0; // fits whose covered mouth was held
};

// Which model fits the landmarks. Dlib68: the 68-point shape predictor on the grey frame.
// Mesh: the 468-point face mesh on the colour frame (FaceMesh.h), its vertices standing for the 68
// points (MeshLandmarks.h); detection, prediction, checks and smoothing are the same for both.
enum class LandmarkBackend { Dlib68, Mesh };

// The backend's name in settings and on command lines ("mesh", "dlib68"), and back; false for
// any other name.
const char* landmarkBackendName(LandmarkBackend backend);
bool parseLandmarkBackend(const std::string& name, LandmarkBackend& out);

class FaceTracker {
public:
    explicit FaceTracker(const std::string& predictorPath = FaceModels::DEFAULT_PREDICTOR_PATH);
    // A tracker on `backend`, its model at `modelPath` (the predictor file, or the mesh's model
    // folder, empty for FaceMesh::defaultFolder()). A mesh that cannot be loaded is reported by
    // error() and the tracker falls back to the 68-point predictor at its default place where that
    // loads (backend() then says Dlib68); where neither loads it is not ready.
    FaceTracker(LandmarkBackend backend, const std::string& modelPath);
    FaceTracker(const FaceTracker&) = delete;
    FaceTracker& operator=(const FaceTracker&) = delete;
    ~FaceTracker();

    bool ready() const;
    // Why the tracker is not ready, or why it fell back to the 68-point predictor (empty when
    // neither).
    const std::string& error() const;
    // The backend that runs.
    LandmarkBackend backend() const;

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
    // In TrackingStart and Tracking: the mouth is covered (a hand, a cup) and its points are held
    // where the rest of the face puts the mouth as last confirmed, so nothing drawn on the lips
    // should show on this frame; false otherwise.
    bool mouthHeld() const;
    // With the mesh backend in TrackingStart and Tracking: the frame's mesh fit as the network
    // gave it (tracker-frame pixels, unsmoothed); null otherwise.
    const Mesh468* mesh() const;

    const TrackerCounters& counters() const;
    void clearCounters();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace veluna
