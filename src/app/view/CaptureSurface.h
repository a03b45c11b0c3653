#pragma once
// The capture screen's camera layer as it stands before the colour-capture view: the back camera
// shown upright and unmirrored over the whole screen, with the operations the main view calls on
// the capture view (show, hide, swapCamera). Without a camera for its index it says so.

#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

namespace veluna {

class Camera;
class Model;

class CaptureSurface : public Sprite {
public:
    static constexpr const char* NO_CAMERA = "No camera is available.";

    CaptureSurface(Model& model, int cameraWidth, int cameraHeight);
    ~CaptureSurface() override;
    const char* typeName() const override { return "CaptureSurface"; }

    // Takes the camera of the current index again / lets it go.
    void show();
    void hide();
    // Back and front flip; the other camera is taken at once.
    void swapCamera();

    const std::string& currentIndex() const { return _index; }
    bool hasCamera() const { return _camera != nullptr; }
    const std::shared_ptr<Video>& video() const { return _video; }

private:
    void placeVideo();

    Model& _model;
    int _cameraW, _cameraH;
    std::string _index = "0";
    std::shared_ptr<Camera> _camera;
    std::shared_ptr<Video> _video;
    std::shared_ptr<TextField> _message;
    Subscription _frames;
};

} // namespace veluna
