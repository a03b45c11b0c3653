#include "app/view/View.h"

#include "app/assets/Accessories.h"
#include "app/controller/Controller.h"
#include "app/facetracking/ExampleFaceTrackingAndroid.h"
#include "app/facetracking/TrackingMath.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/types/ColorText.h"
#include "app/types/MakeupArea.h"
#include "platform/display/Fonts.h"
#include "platform/media/Camera.h"
#include "platform/media/CameraRegistry.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

View::View(Model& model, Controller& controller, Stage& stage)
    : _model(model), _controller(controller), _stage(stage) {
    const Rect& r = _model.screenRect;
    _bg = std::make_shared<Shape>();
    _bg->name = "bg";
    _bg->graphics.beginFill(0x000000, 1.0);
    _bg->graphics.drawRect(0, 0, r.width + 2 * r.x, r.height + 2 * r.y);
    _bg->graphics.endFill();
    addChild(_bg);

    loadDefaults();
    if (!_model.isWidescreen) {
        _cameraW = CAMERA_W;
        _cameraH = CAMERA_H;
        _trackerW = TRACKER_W;
    }
    wearRestoredShade();
    loadFaceTracking();
}

View::~View() { releaseCamera(); }

void View::loadDefaults() {
    StoreDatabase* stores = _model.stores();
    if (!stores)
        return;
    LocalStore& defaults = stores->store(StoreNames::DEFAULTS);
    if (!defaults.has("Lipstick")) {
        for (const char* key : {"Lipstick", "Lip Gloss", "lip liner", "eyeshadow", "eyeliner",
                                "lashes", "eyebrows", "concealer", "bronzer", "blush",
                                "foundation"}) {
            defaults.set(key, 1);
        }
    }
    Value hex = defaults.get("hex");
    _model.setHex(hex.isText() ? colorFromHexText(hex.toText()) : 0x81202C);
    Value section = defaults.get("makeupSection");
    if (const MakeupArea* area = section.isText() ? MakeupArea::find(section.toText()) : nullptr) {
        _model.currentMakeup = std::string(area->key);
        _model.setMakeupArea(std::string(area->area));
        _model.assetType = area->assetType;
    }
}

void View::wearRestoredShade() {
    // FIXME: the capture flow and the product bar choose what is worn; until they exist the
    // restored shade is worn on the restored area, at full intensity, as product 0 (no catalogue
    // product; -1 would mean "nothing applied").
    ValueDict dict = _model.makeupValues.isDict() ? _model.makeupValues.asDict() : ValueDict{};
    const MakeupArea* area = MakeupArea::find(_model.makeupArea());
    std::string key = area ? std::string(area->key) : std::string("lipstick");
    dict[key] = Value::list(
        {Value::list({Value(colorToHexText(_model.hex()))}), Value(1.0), Value(0), Value("")});
    _model.makeupValues = Value::dict(std::move(dict));
}

bool View::takeCamera() {
    _camera = CameraRegistry::instance().getCamera(_currentCameraIndex);
    if (!_camera)
        return false;
    _camera->setMode(_cameraW, _cameraH, CAMERA_FPS);
    if (!_camera->start()) {
        _camera.reset();
        return false;
    }
    if (_trackerLoaded)
        _frameSub = _camera->on(Camera::VIDEO_FRAME, [this] {
            const VideoFrame& f = _camera->currentFrame();
            if (f.empty() || !_faceTracking)
                return;
            _video->setFrame(f.pixels.data(), f.width, f.height, f.stride);
            _faceTracking->update();
        });
    return true;
}

void View::releaseCamera() {
    _frameSub.reset();
    if (_camera) {
        _camera->stop();
        _camera.reset();
    }
}

void View::showNoCamera() {
    if (_message)
        return;
    const Rect& r = _model.screenRect;
    _message = std::make_shared<TextField>();
    _message->name = "message";
    _message->setFont(Fonts::HELVETICA_55_ROMAN);
    _message->setSize(r.width / 22.0);
    _message->setColor(0xFFFFFF);
    _message->setAlign(TextAlign::Center);
    _message->setWidth(r.width);
    _message->setText("No camera is available for try-on.");
    _message->setY(r.height / 2.0);
    addChild(_message);
}

void View::loadFaceTracking() {
    if (!_faceTracking) {
        _video = std::make_shared<Video>(_cameraW, _cameraH);
        _video->name = "video";
        ExampleFaceTrackingAndroid::Services services;
        services.ui = _controller.xmlUI;
        // Accessories exist only for the kinds that `classes` lists; what they wear at the start
        // comes from the project's accessory list.
        services.accessories = accessoryFactory(_model);
        wearDeploymentAssets(_model, _controller.configDir());
        _faceTracking = std::make_shared<ExampleFaceTrackingAndroid>(
            _trackerW, _trackerH, _cameraW, _cameraH, _model, services);
        _faceTracking->name = "faceTracking";
        _faceTracking->_video = _video;
        _faceTracking->setCurrentIndex(_currentCameraIndex);
        _loadedSub = _faceTracking->on(ExampleFaceTrackingAndroid::LOADED,
                                       [this] { onLoadedFaceTracker(); });
        updateCameraMatrix();
        _faceTracking->setScale(_model.screenRect.width / double(_cameraH));
        if (!takeCamera())
            showNoCamera();
    } else {
        if (takeCamera()) {
            _video->visible = true;
            updateCameraMatrix();
            _faceTracking->show();
        }
    }
    if (!tryOnOnScreen()) {
        // Camera layers sit at the bottom of the stack, above the background.
        addChildAt(_faceTracking, 1);
        addChildAt(_video, 1);
    }
}

void View::onLoadedFaceTracker() {
    _trackerLoaded = true;
    if (_camera && !_frameSub.active()) {
        releaseCamera();
        takeCamera();
    }
}

void View::updateCameraMatrix() {
    if (_video)
        _video->setMatrix(tracking::videoSurfaceMatrix(_currentCameraIndex, _model.OS_SDK_Version,
                                                       _model.screenRect.width, _cameraW,
                                                       _cameraH));
}

void View::swapCamera() {
    _currentCameraIndex = _currentCameraIndex == "1" ? "0" : "1";
    releaseCamera();
    if (takeCamera())
        updateCameraMatrix();
    if (_faceTracking)
        _faceTracking->setCurrentIndex(_currentCameraIndex);
}

void View::hide() { releaseCamera(); }

void View::show() {
    if (takeCamera())
        updateCameraMatrix();
}

bool View::tryOnOnScreen() const { return _faceTracking && contains(_faceTracking.get()); }

} // namespace veluna
