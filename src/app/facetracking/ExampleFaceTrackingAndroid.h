#pragma once
// The face tracking driver of the try-on screen.
//
// Per camera frame (update): the picture of `_video` (camera pixels, landscape sensor frame) is
// scaled by s = tracker_h / w and quarter-turned upright into the tracker frame (tracker pixels,
// tracker_w x tracker_h); the tracker's state and 68 landmarks come back in tracker pixels and
// are published in the Model in face space (tracker pixels / s, i.e. upright camera pixels):
// `pts`, `faceRotation` (whole degrees), `faceScale` and `eyeMiddle`. Then the compositor redraws.
// The tracker frame and the landmark list are allocated once and reused.
//
// Initialisation runs the first time the node is put on display; "loaded" follows once the tracker
// is configured and the compositor exists. Without a usable tracker "loaded" never comes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/facetracking/TrackerPort.h"
#include "app/facetracking/TrackingWorker.h"
#include "app/photo/Photo.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Matrix.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Video.h"

namespace pugi {
class xml_document;
}

namespace veluna {

class Model;
class TextField;

class ExampleFaceTrackingAndroid : public Sprite {
public:
    static constexpr const char* LOADED = "loaded";
    static constexpr uint32_t TRACKER_FRAME_FILL = 0x444444;
    static constexpr uint32_t OUTLINE_COLOR = 0xFF7900;
    static constexpr double OUTLINE_THICKNESS = 1.0;
    static constexpr double STATS_Y = 100.0;

    // What the driver works with besides the Model: the project's ui.xml for the compositor, and
    // where the tracker comes from.
    struct Services {
        std::shared_ptr<const pugi::xml_document> ui;
        // Makes the tracker at initialisation; default: the platform tracker with its predictor.
        std::function<std::unique_ptr<TrackerPort>()> makeTracker;
        Photo::AccessoryFactory accessories;
    };

    ExampleFaceTrackingAndroid(int trackerWidth, int trackerHeight, int cameraWidth,
                               int cameraHeight, Model& model, Services services = {});
    ~ExampleFaceTrackingAndroid() override;
    const char* typeName() const override { return "ExampleFaceTrackingAndroid"; }

    const int tracker_w;
    const int tracker_h;
    const int w;
    const int h;

    // The video node showing the live camera picture; the owner assigns it after construction.
    std::shared_ptr<Video> _video;
    // Camera picture pixels -> tracker frame pixels, for the current camera index.
    Matrix mat;

    // "1" front, anything else back; rebuilds `mat`.
    void setCurrentIndex(const std::string& index);
    const std::string& currentIndex() const { return _currentIndex; }

    // One camera frame; the event is not read. On the real clock the tracking runs on a thread
    // of its own (TrackingWorker.h) and its result is applied when it is done, so that a slow
    // update never holds the display; a frame that comes while it runs is not tracked, and the
    // newest one is taken as soon as it is free. On a virtual clock the frame is tracked and
    // applied here, reproducibly.
    void update(Event* event = nullptr);
    // Frames tracked so far, and the wall time of the latest tracker update (milliseconds).
    uint64_t trackedFrames() const { return _frames; }
    // Tracks on the loop on the real clock too (the earlier way; the window bench compares). Set
    // before the driver is first shown.
    void setTrackOnLoop(bool onLoop) { _trackOnLoop = onLoop; }
    double lastTrackingMs() const { return _lastTrackingMs; }
    // The rest of a frame, from what the tracker reported for it (tracker pixels): the face
    // outline while detecting; while tracking the landmarks in face space, head rotation, face
    // scale and eye midpoint in the model, then the compositor's drawing, without the lips while
    // `mouthHeld` (the tracker holds a covered mouth's points).
    void applyTrackerResult(TrackerState state, const RectF& lastDetectedFace,
                            const Shape68& landmarks, const HeadRotation& rotation,
                            bool mouthHeld = false);
    // Pausing and resuming the try-on camera both wipe the face outline, so that an outline
    // from before the pause never shows over the resumed picture; tracking and the compositor are
    // left as they are.
    void hide() { clearOutline(); }
    void show() { clearOutline(); }
    void clearOutline();

    const std::shared_ptr<Photo>& photo() const { return _photo; }
    double scale() const { return _sc2; }
    const BitmapData& trackerFrame() const { return *_trackerFrame; }
    TrackerState trackerState() const { return _state; }
    const std::vector<Point>& landmarkList() const { return _pts; }
    const std::shared_ptr<Sprite>& container() const { return _container; }
    const std::shared_ptr<Shape>& outline() const { return _outline; }
    const std::shared_ptr<Sprite>& stats() const { return _stats; }
    bool initialised() const { return _initialised; }

protected:
    void onStageChanged(Stage* stage) override;

private:
    void init();
    void onTrackerReady();
    void countFrame();

    Services _services;
    Model& _model;
    std::string _currentIndex = "1";
    double _sc2 = 1.0;
    bool _initialised = false;
    std::shared_ptr<BitmapData> _trackerFrame;
    std::unique_ptr<TrackerPort> _tracker;
    TrackerState _state = TrackerState::NotReady;
    std::vector<Point> _pts;
    std::shared_ptr<Sprite> _container;
    std::shared_ptr<Shape> _outline;
    std::shared_ptr<Sprite> _stats;
    std::shared_ptr<TextField> _statsText;
    std::shared_ptr<Sprite> _touchArea;
    std::shared_ptr<Photo> _photo;
    uint64_t _frames = 0;
    double _lastTrackingMs = 0.0;
    // After the tracker, so that it goes first: it uses the tracker.
    std::unique_ptr<TrackingWorker> _worker;
    bool _newerFrame = false;
    bool _trackOnLoop = false;
    uint64_t _framesAtMark = 0;
    double _markMs = -1.0;
};

} // namespace veluna
