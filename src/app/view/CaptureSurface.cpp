/*
 * Shows the live picture of one camera over the whole screen, or a message when that camera cannot
 * be had. show() takes and starts the camera and subscribes to its frames, hide() undoes this, and
 * swapCamera() runs both around a change of index. A non-null _camera means a started one, and the
 * visibility of picture and message follows from it.
 */
#include "app/view/CaptureSurface.h"

#include "app/facetracking/TrackingMath.h"
#include "app/model/Model.h"
#include "platform/display/Fonts.h"
#include "platform/media/Camera.h"
#include "platform/media/CameraRegistry.h"

namespace veluna {

namespace {
constexpr double CAMERA_FPS = 30.0;
} // namespace

CaptureSurface::CaptureSurface(Model& model, int cameraWidth, int cameraHeight)
    : _model(model), _cameraW(cameraWidth), _cameraH(cameraHeight) {
    const Rect& r = model.screenRect;
    // screenRect is the inner area; the same margin lies on both sides, so x 20 and width 1040
    // make 1080.
    double w = r.width + 2 * r.x, h = r.height + 2 * r.y;
    // The black behind the picture also takes the screen's taps and swipes.
    graphics.beginFill(0x000000, 1.0);
    graphics.drawRect(0, 0, w, h);
    graphics.endFill();
    _video = make<Video>(_cameraW, _cameraH);
    _video->name = "video";
    _video->smoothing = true;
    addChild(_video);
    _message = make<TextField>();
    _message->name = "message";
    _message->mouseEnabled = false;
    _message->setFont(Fonts::HELVETICA_55_ROMAN);
    _message->setSize(std::max(12.0, w / 24.0));
    _message->setColor(0xFFFFFF);
    _message->setAlign(TextAlign::Center);
    _message->setWidth(w);
    _message->setHeight(w / 12.0);
    _message->setY(h / 2 - w / 24.0);
    _message->visible = false;
    _message->setText(NO_CAMERA);
    addChild(_message);
    // Comes last because show() uses both _video and _message.
    show();
}

CaptureSurface::~CaptureSurface() { hide(); }

void CaptureSurface::placeVideo() {
    _video->setMatrix(tracking::videoSurfaceMatrix(_index, _model.OS_SDK_Version,
                                                   _model.screenRect.width, _cameraW, _cameraH));
}

void CaptureSurface::show() {
    // A second call would otherwise start the camera and subscribe again.
    if (_camera) return;
    _camera = CameraRegistry::instance().getCamera(_index);
    if (_camera) {
        _camera->setMode(_cameraW, _cameraH, CAMERA_FPS);
        if (_camera->start()) {
            _frames = _camera->on(Camera::VIDEO_FRAME, [this] {
                const VideoFrame& f = _camera->currentFrame();
                if (!f.empty()) _video->setFrame(f.pixels.data(), f.width, f.height, f.stride);
            });
        } else {
            _camera.reset();
        }
    }
    placeVideo();
    _video->visible = _camera != nullptr;
    _message->visible = _camera == nullptr;
}

void CaptureSurface::hide() {
    // The frame handler reads _camera, so it is dropped before the camera is.
    _frames.reset();
    if (_camera) {
        _camera->stop();
        _camera.reset();
    }
}

void CaptureSurface::swapCamera() {
    hide();
    _index = _index == "0" ? "1" : "0";
    // Keeps the old camera's last picture from showing until the new one delivers a frame.
    _video->clear();
    show();
}

} // namespace veluna
