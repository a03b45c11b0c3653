#pragma once
// The live camera surface of the capture screen. It shows the camera picture upright in a
// portrait rectangle of the screen, keeps the transform from camera-frame pixels to surface
// positions, switches between the back and the front camera, and on every camera frame measures
// the average colour of the 30 x 30 frame pixels under the sampling target (`_content`, set by the
// subclass), holding it in `_hex` and announcing UPDATE_SWATCH.
//
// Units: the camera frame is landscape, `_cameraWidth` x `_cameraHeight` pixels, as the sensor
// delivers it; `_cameraResolution` is the same picture in portrait terms; `_screenRect` and the
// target's position are screen pixels in this node's space. The video sits in a container at the
// `_screenRect` offset, so the frame pixel shown under the target is found from the target's
// position relative to that container.
//
// Only the box is read from the frame on every frame; the box pixels that lie outside the frame
// count as black, so the colour darkens at the frame edges. While the model holds a white
// reference, `_hex` is the box average corrected by it (ColorUtils::correctByReference); the
// plain average stays in `light()`. The whole frame is read only when frameChroma() is asked.

#include <memory>
#include <optional>
#include <string>

#include "app/utils/ColorUtils.h"
#include "platform/core/Subscription.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Matrix.h"
#include "platform/display/Rect.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"
#include "platform/media/VideoFrame.h"

namespace veluna {

class Camera;
class Model;

// How a capture surface is laid out. Rectangles left out take their defaults: the camera picture
// in portrait terms, and the surface rectangle computed from the screen (surfaceRect).
struct CaptureSurfaceOptions {
    std::optional<Rect> cameraRect;
    std::optional<Rect> screenRect;
    // Whether the surface is clipped to its rectangle.
    bool maskContainer = true;
    // Whether the surface shows the live camera.
    bool webcamInput = true;
};

class ColorCaptureBase : public Sprite {
public:
    static constexpr const char* UPDATE_SWATCH = "updateSwatch";
    static constexpr const char* BACK = "0";
    static constexpr const char* FRONT = "1";
    static constexpr int BOX = 30;
    // Above this SDK level the front sensor is mounted like the back one (turned +90 degrees).
    static constexpr int SDK_FRONT_TURN_LEVEL = 99;
    // Shown over the surface while the device has no camera for the current index.
    static constexpr const char* NO_CAMERA = "No camera is available.";
    // The middle of that message, as a share of the screen height.
    static constexpr double MESSAGE_Y = 0.3;

    explicit ColorCaptureBase(Model& model, const CaptureSurfaceOptions& options = {});
    ~ColorCaptureBase() override;
    const char* typeName() const override { return "ColorCaptureBase"; }

    // Camera "0", rotation 90, not mirrored: opened, subscribed and attached to the video layer.
    // False when the device has no such camera (nothing is attached then).
    bool initCamera();
    // Between the back and the front camera.
    void swapCamera();
    void updateCameraResolution(int width, int height, bool alsoScreenRect = false);
    void updateMatrices();
    bool mirrored() const { return _mirrored; }
    void setMirrored(bool mirrored);
    // One measurement of the current camera frame.
    void onVideoFrame();
    // Stops the camera (the app going to the background, or the screen left); show() restarts
    // it on camera "0".
    void hide();
    void show();

    uint32_t hex() const { return _hex; }
    // The last measurement's light check; its average is the box average before any correction.
    const ColorUtils::BoxLight& light() const { return _light; }
    // The CIELAB chroma of the current frame's average colour (every fourth pixel of every fourth
    // row); 0 without a frame.
    double frameChroma() const;
    // The plain average, or with a reference set the average corrected by it.
    static uint32_t correctedColor(uint32_t average, uint32_t reference, uint32_t white);
    const std::string& currentIndex() const { return _currentIndex; }
    double cameraRotation() const { return _cameraRotation; }
    const Rect& screenRect() const { return _screenRect; }
    const Rect& cameraResolution() const { return _cameraResolution; }
    int cameraWidth() const { return _cameraWidth; }
    int cameraHeight() const { return _cameraHeight; }
    const Matrix& videoToScreenMatrix() const { return _videoToScreenMatrix; }
    bool cameraRunning() const { return _camera != nullptr; }
    bool hasCamera() const { return _camera != nullptr; }
    const std::shared_ptr<Video>& video() const { return _video; }

    // --- The surface's arithmetic, free of cameras and screens ---
    // The rectangle the video covers: the screen height snapped to 2048, 1920 or 1280 above
    // 1950, 1750 and 1135, the width in the camera's aspect, centred horizontally.
    static Rect surfaceRect(double screenWidth, double screenHeight, int cameraWidth,
                            int cameraHeight);
    // Camera-frame pixels to surface positions for rotation 90, -90 or 0 and mirroring.
    static Matrix videoToScreen(const Rect& surface, const Rect& cameraResolution, double rotation,
                                bool mirrored);
    // The top-left frame pixel of the box measured for a sampling position (relative to the
    // video container), under the transform `m` of camera `index`.
    static Point boxOrigin(const Point& sample, const Matrix& m, int cameraWidth, int cameraHeight,
                           int sdkLevel, const std::string& index);
    // The average of the BOX x BOX box at (left, top) of a frame seen as cameraWidth x
    // cameraHeight; pixels outside the frame count as black. Each channel is cut toward zero.
    static uint32_t measureBox(const VideoFrame& frame, int left, int top, int cameraWidth,
                               int cameraHeight);
    // The same box copied into `box` (its size), black where the frame does not reach.
    static void copyBox(const VideoFrame& frame, int left, int top, int cameraWidth,
                        int cameraHeight, BitmapData& box);

protected:
    // The sampling target, supplied by the subclass; its position is the target's centre.
    std::shared_ptr<Node> _content;
    uint32_t _hex = 0;
    ColorUtils::BoxLight _light;
    Model& _model;

private:
    void buildLayers();
    bool openCamera(const std::string& index);
    void releaseCamera();

    int _cameraWidth;
    int _cameraHeight;
    Rect _cameraResolution;
    Rect _screenRect;
    bool _maskContainer;
    bool _webcamInput;
    Matrix _videoToScreenMatrix;
    std::shared_ptr<Sprite> _container;
    std::shared_ptr<Shape> _containerMask;
    std::shared_ptr<TextField> _message;
    std::shared_ptr<Camera> _camera;
    std::shared_ptr<Video> _video;
    std::string _currentIndex = BACK;
    double _cameraRotation = 90;
    bool _mirrored = false;
    bool _built = false;
    BitmapData _box{BOX, BOX, Transparency::Opaque, 0xFF000000}; // reused by every measurement
    Subscription _stageSub;
    Subscription _frameSub;
};

} // namespace veluna
