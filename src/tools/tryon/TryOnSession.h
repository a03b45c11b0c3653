#pragma once
// The try-on screen's camera layers without the screens around them: a device profile's screen, a
// platform camera fed by a picture or video file, the video surface turned and mirrored as the
// try-on screen turns it, and the face tracking driver with its compositor above it, scaled by
// screen width / camera height. Frames run on an event loop with a virtual clock.
//
// Input: a source file (upright picture or video), a profile, a camera index. Output per frame:
// the Model's tracking fields, and on request the screen (device pixels) as a picture.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/facetracking/ExampleFaceTrackingAndroid.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "platform/core/Expected.h"
#include "platform/core/Subscription.h"
#include "platform/device/DeviceProfile.h"
#include "platform/display/Stage.h"
#include "platform/display/Video.h"
#include "platform/media/Camera.h"

namespace veluna {

class TryOnSession {
public:
    struct Options {
        DeviceProfile profile;
        // Picture or video file (or /dev/videoN) standing for the camera.
        std::string source;
        // "1" front, "0" back.
        std::string cameraIndex = "1";
        // The packaged configs/ folder (ui.xml of the startup project).
        std::string configDir;
        // Replaces the deployment's `classes` list when set.
        std::optional<std::string> classes;
        // Makes the tracker; default: the platform tracker.
        std::function<std::unique_ptr<TrackerPort>()> makeTracker;
        // The platform tracker's landmark model ("mesh" or "dlib68"); unset: the project's
        // settings.xml `landmarkModel`, else the app's default.
        std::optional<std::string> landmarkModel;
        // Wear the products that the project's accessory list (xml/assets.xml) names.
        bool wearDeployment = true;
        // The loop's clock: virtual (frames run as fast as they are made, reproducibly) or real,
        // as the window runs it, where the camera's own thread makes the frames.
        EventLoop::ClockMode clock = EventLoop::ClockMode::Virtual;
        // On the real clock, make the camera's frames on the loop's ticks instead (the way the
        // camera worked before it had a thread of its own; the window bench's reference).
        bool cameraOnLoop = false;
        // On the real clock, track on the loop instead of the driver's tracking thread (the
        // earlier way, likewise).
        bool trackOnLoop = false;
        // Replaces the makeup rendering of the project's settings (xml/settings.xml) when set.
        std::optional<Model::MakeupRendering> rendering;
    };

    // The makeup areas by their command-line names, with their makeup keys.
    static std::optional<std::string> makeupKeyForArea(const std::string& area);

    // A running session, or why the configuration, the camera or the tracker cannot be had.
    static Expected<std::unique_ptr<TryOnSession>> create(const Options& options);
    ~TryOnSession();

    // Applies a shade as the controller does: colour text, intensity, a product view id and the
    // product type text (the finish) into the area's makeup entry; lipstick and lip gloss reset
    // each other. False for an unknown area.
    bool applyMakeup(const std::string& area, const std::string& colorText, double intensity,
                     const std::string& finish = "");
    // Puts on an accessory as an accessory screen would: its asset entry (artwork path relative to
    // the project folder, placement numbers) with a product view id of its own. False for a kind
    // that is not an asset entry key ("hair", "glasses", "neckwear", "earrings", "headwear").
    bool applyAccessory(const std::string& kind, const std::string& file, double ox = 0,
                        double oy = 0, double sx = 1, double sy = 1, int n = 1);
    // Whether the compositor has an accessory for the asset entry key.
    bool hasAccessory(const std::string& kind) const;
    // Problems met reading the project's accessory list (rows left out).
    const std::vector<std::string>& deploymentProblems() const { return _deploymentProblems; }
    // Whether the compositor has a renderer for the makeup key.
    bool hasRenderer(const std::string& makeupKey) const;

    // Runs the loop until `count` more camera frames went through the driver, calling
    // `afterFrame` with the frame's number (from 1) after each. Returns the frames run.
    int runFrames(int count, const std::function<void(int frame)>& afterFrame = {});
    // Wall time of the driver's last update (tracker frame, tracking, compositor), milliseconds.
    double lastUpdateMs() const { return _lastUpdateMs; }
    // The screen in device pixels: the video surface and the driver's layers.
    void renderScreen(BitmapData& out) const;

    Model& model() { return *_model; }
    ExampleFaceTrackingAndroid& driver() { return *_driver; }
    Video& video() { return *_video; }
    Stage& stage() { return *_stage; }
    Camera& camera() { return *_camera; }
    EventLoop& loop() { return *_loop; }
    int cameraWidth() const { return _camW; }
    int cameraHeight() const { return _camH; }
    // The video surface's transform (video pixels -> screen pixels) for the camera index.
    static Matrix videoMatrix(const std::string& cameraIndex, int sdkLevel, double screenWidth,
                              int cameraWidth, int cameraHeight);

private:
    TryOnSession() = default;
    void onFrame();

    std::unique_ptr<EventLoop> _loop;
    std::unique_ptr<Model> _model;
    std::shared_ptr<Stage> _stage;
    std::shared_ptr<Video> _video;
    std::shared_ptr<ExampleFaceTrackingAndroid> _driver;
    std::shared_ptr<Camera> _camera;
    Subscription _frameSub;
    int _camW = 0, _camH = 0;
    int _framesSeen = 0;
    std::vector<std::string> _deploymentProblems;
    double _lastUpdateMs = 0.0;
};

} // namespace veluna
