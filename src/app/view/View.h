#pragma once
// The main view: created once at the end of start-up with the model, the controller and the display
// surface, and shown on top of the root. It owns the camera screens and, as they arrive, every bar
// and overlay. The try-on screen is its first screen for now: the front camera, mirrored, with the
// face tracking driver and its makeup layers above it.

#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/Matrix.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

namespace veluna {

class Camera;
class Controller;
class ExampleFaceTrackingAndroid;
class Model;

class View : public Sprite {
public:
    // The try-on camera and tracker sizes, by screen shape.
    static constexpr int CAMERA_W = 640, CAMERA_H = 480;
    static constexpr int WIDE_CAMERA_W = 1280, WIDE_CAMERA_H = 720;
    static constexpr int TRACKER_W = 480, WIDE_TRACKER_W = 360, TRACKER_H = 640;
    static constexpr double CAMERA_FPS = 30.0;

    View(Model& model, Controller& controller, Stage& stage);
    ~View() override;
    const char* typeName() const override { return "View"; }

    // Enters the try-on screen (the camera layers go to the bottom of the layer stack).
    void loadFaceTracking();
    void onLoadedFaceTracker();
    void swapCamera();
    void updateCameraMatrix();
    // Pause and resume the try-on camera (the app going to the background and back).
    void hide();
    void show();
    // Whether the try-on layer is in the view's layer stack.
    bool tryOnOnScreen() const;

    ExampleFaceTrackingAndroid* faceTracking() const { return _faceTracking.get(); }
    const std::string& currentCameraIndex() const { return _currentCameraIndex; }
    int cameraWidth() const { return _cameraW; }
    int cameraHeight() const { return _cameraH; }


private:
    void loadDefaults();
    void wearRestoredShade();
    bool takeCamera();
    void releaseCamera();
    void showNoCamera();

    Model& _model;
    Controller& _controller;
    Stage& _stage;
    std::shared_ptr<Shape> _bg;
    std::shared_ptr<TextField> _message;

    std::shared_ptr<Camera> _camera;
    std::shared_ptr<Video> _video;
    std::shared_ptr<ExampleFaceTrackingAndroid> _faceTracking;
    std::string _currentCameraIndex = "1";
    int _cameraW = WIDE_CAMERA_W, _cameraH = WIDE_CAMERA_H;
    int _trackerW = WIDE_TRACKER_W, _trackerH = TRACKER_H;
    bool _trackerLoaded = false;
    Subscription _frameSub;
    Subscription _loadedSub;
};

} // namespace veluna
