#include "app/facetracking/ExampleFaceTrackingAndroid.h"

#include <chrono>
#include <cmath>
#include <string>

#include "app/facetracking/TrackingMath.h"
#include "app/model/Model.h"
#include "app/types/Landmarks.h"
#include "platform/core/EventLoop.h"
#include "platform/display/TextField.h"
#include "platform/face/FaceModels.h"

namespace veluna {

namespace {

// The values the driver hands the tracker; the tracker decides what they mean.
const FaceDetectionSettings DETECTION_SETTINGS{5, 0.5, 10, 0.06, 6, false};
const FaceTrackingSettings TRACKING_SETTINGS{40, 400, 1.0};

constexpr double STATS_TEXT_SIZE = 12.0;
constexpr uint32_t STATS_TEXT_COLOR = 0x00FF00;
constexpr double STATS_PERIOD_MS = 1000.0;
// Frame times when no loop runs (tests, tools feeding frames by hand): 30 per second.
constexpr double FALLBACK_FRAME_MS = 1000.0 / 30.0;

} // namespace

ExampleFaceTrackingAndroid::ExampleFaceTrackingAndroid(int trackerWidth, int trackerHeight,
                                                       int cameraWidth, int cameraHeight,
                                                       Model& model, Services services)
    : tracker_w(trackerWidth), tracker_h(trackerHeight), w(cameraWidth), h(cameraHeight),
      _services(std::move(services)), _model(model) {
    name = "faceTracking";
    _sc2 = w > 0 ? double(tracker_h) / double(w) : 1.0;
}

ExampleFaceTrackingAndroid::~ExampleFaceTrackingAndroid() = default;

void ExampleFaceTrackingAndroid::onStageChanged(Stage* stage) {
    if (stage && !_initialised) init();
}

void ExampleFaceTrackingAndroid::setCurrentIndex(const std::string& index) {
    _currentIndex = index;
    mat =
        tracking::frameTransform(_currentIndex, _model.OS_SDK_Version, _sc2, tracker_w, tracker_h);
}

void ExampleFaceTrackingAndroid::init() {
    _initialised = true;
    // Tracker frame to face space. A zero camera width would make every face-space coordinate
    // infinite; 1 keeps the driver inert but finite.
    _sc2 = w > 0 ? double(tracker_h) / double(w) : 1.0;
    // Built for the index the owner has set, which is the front camera unless it said otherwise.
    setCurrentIndex(_currentIndex);

    // The container under the compositor: the face outline, the hidden statistics line and the
    // touch area.
    _container = make<Sprite>();
    _container->name = "container";
    _outline = make<Shape>();
    _outline->name = "outline";
    _container->addChild(_outline);
    _stats = make<Sprite>();
    _stats->name = "_stats";
    _stats->setPosition(0, STATS_Y);
    _stats->visible = false;
    _statsText = make<TextField>();
    _statsText->setSize(STATS_TEXT_SIZE);
    _statsText->setColor(STATS_TEXT_COLOR);
    _statsText->setAutoSize(AutoSize::Left);
    _statsText->setText("FPS: - / -");
    _stats->addChild(_statsText);
    _container->addChild(_stats);
    _touchArea = make<Sprite>();
    _touchArea->name = "touchArea";
    _container->addChild(_touchArea);
    addChildAt(_container, 0);

    // The pixel buffers and the landmark list live as long as the driver.
    _trackerFrame = BitmapData::create(tracker_w, tracker_h, Transparency::Opaque,
                                       0xFF000000 | TRACKER_FRAME_FILL);
    _pts.assign(LANDMARK_COUNT, Point{});
    _model.pts.reserve(LANDMARK_COUNT);
    // An unknown model name keeps the 68-point predictor.
    LandmarkBackend backend = LandmarkBackend::Dlib68;
    if (!parseLandmarkBackend(_model.landmarkModel, backend)) backend = LandmarkBackend::Dlib68;
    _tracker = _services.makeTracker ? _services.makeTracker() : TrackerPort::platform(backend);
    // The platform tracker is ready (its model loaded) as soon as it exists.
    if (_tracker && _tracker->ready()) onTrackerReady();
}

void ExampleFaceTrackingAndroid::onTrackerReady() {
    _tracker->setDetectionRegion(RectF{0, 0, double(tracker_w), double(tracker_h)});
    _tracker->setDetectionSettings(DETECTION_SETTINGS);
    _tracker->setTrackingSettings(TRACKING_SETTINGS);
    // Switching off face-mask fitting and action units is skipped: this tracker fits no 3D face
    // mask and estimates no action units, and face tracking is its only mode.
    if (EventLoop* loop = EventLoop::instanceIfAny();
        loop && loop->clockMode() == EventLoop::ClockMode::Real && !_trackOnLoop) {
        _worker = std::make_unique<TrackingWorker>(
            *_tracker, *loop,
            [this](const TrackingWorker::Result& r) {
                _lastTrackingMs = r.updateMs;
                countFrame();
                applyTrackerResult(r.state, r.face, r.landmarks, r.rotation, r.mouthHeld);
                // The newest camera frame, if one came meanwhile.
                if (_newerFrame) update();
            });
    }
    _photo = make<Photo>(_model, _services.ui.get(), _services.accessories);
    addChild(_photo);
    dispatch(LOADED);
}

void ExampleFaceTrackingAndroid::update(Event*) {
    if (!_tracker || !_photo) return;
    // The tracker frame is the worker's while it runs.
    _newerFrame = _worker && _worker->busy();
    if (_newerFrame) return;
    // The camera picture, turned and scaled into the tracker frame.
    if (_video && _video->frame() && !_video->frame()->empty()) {
        const BitmapData& frame = *_video->frame();
        _trackerFrame->drawFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.width(),
                                 frame.height(), frame.stride(), mat, true);
        // The renderers that recolour the face read the camera picture itself: face space is
        // tracker pixels / _sc2, and `mat` takes camera pixels to tracker pixels.
        _model.cameraPicture = _video->frame();
        _model.faceToCamera = Matrix::scaling(_sc2, _sc2).then(mat.inverted());
    }
    // One tracking step on the tracker frame.
    TrackerImage image;
    image.pixels = reinterpret_cast<const unsigned char*>(_trackerFrame->data());
    image.width = _trackerFrame->width();
    image.height = _trackerFrame->height();
    image.stride = _trackerFrame->stride();
    image.format = TrackerImage::Format::Argb32;
    EventLoop* loop = EventLoop::instanceIfAny();
    double timeMs = loop ? loop->now() : double(_frames) * FALLBACK_FRAME_MS;
    if (_worker) {
        _worker->submit(image, timeMs);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    _tracker->update(image, timeMs);
    _lastTrackingMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    countFrame();
    // The outline, the landmarks and the makeup from what the tracker reported.
    applyTrackerResult(_tracker->state(), _tracker->lastDetectedFace(), _tracker->landmarks(),
                       _tracker->rotation(), _tracker->mouthHeld());
}

void ExampleFaceTrackingAndroid::applyTrackerResult(TrackerState state, const RectF& face,
                                                    const Shape68& landmarks,
                                                    const HeadRotation& rotation, bool mouthHeld) {
    if (!_initialised) return;
    _state = state;
    _outline->graphics.clear();

    if (state == TrackerState::FaceDetection) {
        if (_photo) _photo->visible = false;
        if (face.width != 0) {
            Graphics& g = _outline->graphics;
            g.lineStyle(OUTLINE_THICKNESS, OUTLINE_COLOR, 1.0);
            g.drawRect(face.x / _sc2, face.y / _sc2, face.width / _sc2, face.height / _sc2);
        }
        return;
    }
    if (state != TrackerState::TrackingStart && state != TrackerState::Tracking) return;

    if (_photo) _photo->visible = true;
    const double toFace = double(tracker_h) / double(w);
    for (int i = 0; i < LANDMARK_COUNT; ++i)
        _pts[size_t(i)] = Point{landmarks[size_t(i)].x / toFace, landmarks[size_t(i)].y / toFace};
    _model.pts = _pts;

    const Rect& screen = _model.screenRect;
    for (const Point& p : _pts)
        if (p.x < 0 || p.x > screen.width || p.y < 0 || p.y > screen.height) return;

    _model.faceRotation = tracking::faceRotationDegrees(rotation);
    const Point& leftEye = _pts[landmark::LEFT_EYE_TOP];
    const Point& rightEye = _pts[landmark::RIGHT_EYE_TOP];
    double d = std::hypot(rightEye.x - leftEye.x, rightEye.y - leftEye.y);
    _model.faceScale = tracking::faceScaleFor(d, _model.faceRotation[1]);
    _model.eyeMiddle = Point{(leftEye.x + rightEye.x) / 2.0, (leftEye.y + rightEye.y) / 2.0};

    if (_photo) {
        _photo->drawPoints();
        // A covered mouth's points are only held in place: nothing is drawn on the lips (it
        // would show on the cover) until the mouth is seen again.
        _photo->setMouthCovered(mouthHeld);
        _photo->drawMakeup();
        _photo->updateAssets();
    }
}

void ExampleFaceTrackingAndroid::clearOutline() {
    if (_outline) _outline->graphics.clear();
}

void ExampleFaceTrackingAndroid::countFrame() {
    ++_frames;
    if (!_stats->visible) return;
    EventLoop* loop = EventLoop::instanceIfAny();
    double now = loop ? loop->now() : double(_frames) * FALLBACK_FRAME_MS;
    if (_markMs < 0) {
        _markMs = now;
        _framesAtMark = _frames;
        return;
    }
    if (now - _markMs < STATS_PERIOD_MS) return;
    double fps = double(_frames - _framesAtMark) * 1000.0 / (now - _markMs);
    double target = loop ? loop->frameRate() : 30.0;
    _statsText->setText("FPS: " + std::to_string(int(std::lround(fps))) + " / " +
                        std::to_string(int(std::lround(target))));
    _markMs = now;
    _framesAtMark = _frames;
}

} // namespace veluna
