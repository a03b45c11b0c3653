#include "app/color/ColorCaptureBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/model/Model.h"
#include "app/model/ScreenMetrics.h"
#include "app/utils/ColorUtils.h"
#include "platform/device/Device.h"
#include "platform/display/Fonts.h"
#include "platform/media/Camera.h"
#include "platform/media/CameraRegistry.h"

namespace veluna {

namespace {

// Exact quarter turns, so that the turned transform keeps its scale in b and c without residue.
Matrix quarterTurn(const Matrix& m, bool clockwiseOnScreen) {
    // +90 degrees (x, y) -> (-y, x); -90 degrees (x, y) -> (y, -x), both applied after m.
    if (clockwiseOnScreen) return {-m.b, m.a, -m.d, m.c, -m.ty, m.tx};
    // A plain scale of 2 becomes b = -2, c = 2. The size of b thus carries the scale and its sign
    // the direction of the turn, and boxOrigin() relies on both.
    return {m.b, -m.a, m.d, -m.c, m.ty, -m.tx};
}

} // namespace

ColorCaptureBase::ColorCaptureBase(Model& model, const CaptureSurfaceOptions& options)
    : _model(model),
      _cameraWidth(model.isWidescreen ? ScreenMetrics::WIDE_CAMERA_W : ScreenMetrics::CAMERA_W),
      _cameraHeight(model.isWidescreen ? ScreenMetrics::WIDE_CAMERA_H : ScreenMetrics::CAMERA_H),
      _maskContainer(options.maskContainer), _webcamInput(options.webcamInput) {
    name = "colorCapture";
    _cameraResolution =
        options.cameraRect.value_or(Rect{0, 0, double(_cameraHeight), double(_cameraWidth)});
    const Device& device = Device::instance();
    _screenRect = options.screenRect.value_or(
        surfaceRect(device.screenWidth(), device.screenHeight(), _cameraWidth, _cameraHeight));
    _stageSub = on(Node::ADDED_TO_STAGE, [this] {
        if (_built) return;
        buildLayers();
        initCamera();
    });
}

ColorCaptureBase::~ColorCaptureBase() { releaseCamera(); }

// A 1080 x 2000 screen with a 1280 x 720 camera gives height 2048, width 720 * 2048 / 1280 = 1152
// and x = -36, so the surface overhangs both sides. Heights up to 1135 are used as they are.
Rect ColorCaptureBase::surfaceRect(double screenWidth, double screenHeight, int cameraWidth,
                                   int cameraHeight) {
    double h = screenHeight;
    if (h > 1950) h = 2048;
    else if (h > 1750) h = 1920;
    else if (h > 1135) h = 1280;
    double w = cameraWidth > 0 ? cameraHeight * h / cameraWidth : screenWidth;
    return {(screenWidth - w) / 2, 0, w, h};
}

// Scales first, then turns, then mirrors, in that order. For a 1080 x 1920 surface and a 720 x
// 1280 picture at rotation 90, the scale is 1.5 and frame pixel (0, 0) lands at (1080, 0), the top
// right corner, while (1280, 720) lands at (0, 1920).
Matrix ColorCaptureBase::videoToScreen(const Rect& S, const Rect& C, double rotation,
                                       bool mirrored) {
    // An empty rectangle would divide by zero below.
    if (S.width <= 0 || S.height <= 0 || C.width <= 0 || C.height <= 0) return {};
    // k is picture pixels per surface pixel. The smaller of the two ratios is taken, so the scaled
    // picture is at least as large as the surface in both directions.
    double k = S.width / S.height <= C.width / C.height ? C.height / S.height : C.width / S.width;
    double s = 1 / k;
    Matrix m{s, 0, 0, s, s * (S.width * k - C.width) / 2, s * (S.height * k - C.height) / 2};
    // A turn about the origin leaves the picture at negative x for 90 and negative y for -90; the
    // translation brings it back onto the surface.
    if (rotation == 90) {
        m = quarterTurn(m, true);
        m.translate(S.width, 0);
    } else if (rotation == -90) {
        m = quarterTurn(m, false);
        m.translate(0, S.height);
    }
    // Mirroring comes after the turn so that it flips left and right as seen on the screen, and it
    // leaves b untouched.
    if (mirrored) {
        m.scale(-1, 1);
        m.translate(S.width, 0);
    }
    return m;
}

// Undoes the transform for one point. On a 1080 x 1920 surface with a 1280 x 720 back camera the
// scale is 1.5, so sample (270, 480) gives p = (320, 180). The frame's y runs against the screen's
// x, hence 720 - 180 = 540, and the box starts at (305, 525).
Point ColorCaptureBase::boxOrigin(const Point& sample, const Matrix& m, int cameraWidth,
                                  int cameraHeight, int sdkLevel, const std::string& index) {
    double s = std::fabs(m.b);
    // Without a quarter turn b is 0; a scale of 1 avoids the division by zero.
    if (s <= 0) s = 1;
    // The frame is turned a quarter against the screen, so the axes swap.
    Point p{sample.y / s, sample.x / s};
    // Above the level the front picture is turned like the back one but mirrored, so this flip
    // cancels the one in the return line. At or below it the turn is -90, b is negative, and the
    // frame's x runs against the screen's y instead.
    if (sdkLevel > SDK_FRONT_TURN_LEVEL) {
        if (index == FRONT) p.y = cameraHeight - p.y;
    } else if (m.b < 0) {
        p.x = cameraWidth - p.x;
    }
    return {std::floor(p.x - BOX / 2.0), std::floor(cameraHeight - p.y - BOX / 2.0)};
}

void ColorCaptureBase::copyBox(const VideoFrame& frame, int left, int top, int cameraWidth,
                               int cameraHeight, BitmapData& box) {
    box.fillRect(box.rect(), 0xFF000000);
    // The frame as seen through a cameraWidth x cameraHeight picture: cropped when larger,
    // black beyond its edges when smaller.
    const int w = std::max(0, std::min(frame.width, cameraWidth));
    const int h = std::max(0, std::min(frame.height, cameraHeight));
    const int x0 = std::clamp(left, 0, w), x1 = std::clamp(left + box.width(), 0, w);
    const int y0 = std::clamp(top, 0, h), y1 = std::clamp(top + box.height(), 0, h);
    if (frame.empty() || x1 <= x0 || y1 <= y0 || frame.stride < frame.width * 4 ||
        frame.byteCount() < size_t(frame.stride) * size_t(frame.height))
        return;
    uint32_t* out = box.data();
    for (int y = y0; y < y1; ++y) {
        // Cairo ARGB32 rows, always opaque: the words are the picture's own pixels.
        const uint8_t* row = frame.pixels() + size_t(y) * size_t(frame.stride);
        std::memcpy(out + size_t(y - top) * box.width() + (x0 - left), row + size_t(x0) * 4,
                    size_t(x1 - x0) * 4);
    }
}

uint32_t ColorCaptureBase::measureBox(const VideoFrame& frame, int left, int top, int cameraWidth,
                                      int cameraHeight) {
    BitmapData box(BOX, BOX, Transparency::Opaque, 0xFF000000);
    copyBox(frame, left, top, cameraWidth, cameraHeight, box);
    return ColorUtils::averageColor(box);
}

void ColorCaptureBase::buildLayers() {
    _built = true;
    _container = make<Sprite>();
    _container->name = "container";
    _containerMask = make<Shape>();
    _containerMask->name = "containerMask";
    _containerMask->graphics.beginFill(0xFFFFFF, 1.0);
    _containerMask->graphics.drawRect(0, 0, _screenRect.width, _screenRect.height);
    _containerMask->graphics.endFill();
    // Below the target and everything the subclass shows.
    addChildAt(_container, 0);
    addChildAt(_containerMask, 1);
    const Rect& screen = _model.screenRect;
    const double w = screen.width + 2 * screen.x, h = screen.height + 2 * screen.y;
    _message = make<TextField>();
    _message->name = "message";
    _message->mouseEnabled = false;
    _message->setFont(Fonts::HELVETICA_55_ROMAN);
    _message->setSize(std::max(12.0, w / 24.0));
    _message->setColor(0xFFFFFF);
    _message->setAlign(TextAlign::Center);
    _message->setWidth(w);
    _message->setHeight(w / 12.0);
    // Above the middle, where the sampling target starts, so that the target does not cover it.
    _message->setY(h * MESSAGE_Y - w / 24.0);
    _message->setText(NO_CAMERA);
    _message->visible = false;
    addChildAt(_message, 2);
    if (_webcamInput) {
        _video = make<Video>(std::max(_cameraWidth, _cameraHeight),
                             std::min(_cameraWidth, _cameraHeight));
        _video->name = "video";
        _container->addChild(_video);
    }
    updateMatrices();
}

// The index is recorded even when opening fails, so swapCamera() moves on from the camera last
// tried. The mode is set before start(), and a camera that refuses to start is released again with
// the message shown.
bool ColorCaptureBase::openCamera(const std::string& index) {
    _currentIndex = index;
    std::shared_ptr<Camera> camera = CameraRegistry::instance().getCamera(index);
    if (_message) _message->visible = !camera;
    if (!camera) return false;
    _camera = camera;
    _frameSub = _camera->on(Camera::VIDEO_FRAME, [this] { onVideoFrame(); });
    updateCameraResolution(int(_cameraResolution.width), int(_cameraResolution.height));
    if (!_camera->start()) {
        releaseCamera();
        if (_message) _message->visible = true;
        return false;
    }
    return true;
}

void ColorCaptureBase::releaseCamera() {
    // Frames are cut off before the camera stops, so none is handled during the teardown. Calling
    // this with no camera open only clears the video.
    _frameSub.reset();
    if (_camera) {
        _camera->stop();
        _camera.reset();
    }
    if (_video) _video->clear();
}

bool ColorCaptureBase::initCamera() {
    releaseCamera();
    // Rotation and mirroring are set before opening because openCamera() computes the matrices
    // from them.
    _cameraRotation = 90;
    _mirrored = false;
    if (!_built) buildLayers();
    bool ok = openCamera(BACK);
    // openCamera() can return before it reaches the matrices, so they are refreshed here for the
    // failed case.
    if (!ok) updateMatrices();
    return ok;
}

void ColorCaptureBase::swapCamera() {
    if (_currentIndex == BACK) {
        _mirrored = true;
        // The older front mounting needs the opposite turn; boxOrigin() tests the same level, so
        // the two must change together.
        _cameraRotation = _model.OS_SDK_Version > SDK_FRONT_TURN_LEVEL ? 90 : -90;
    } else {
        _mirrored = false;
        _cameraRotation = 90;
    }
    const std::string next = _currentIndex == BACK ? FRONT : BACK;
    releaseCamera();
    if (!openCamera(next)) updateMatrices();
}

void ColorCaptureBase::updateCameraResolution(int width, int height, bool alsoScreenRect) {
    _cameraResolution.width = width;
    _cameraResolution.height = height;
    if (alsoScreenRect) {
        _screenRect.width = width;
        _screenRect.height = height;
    }
    const int longSide = std::max(width, height), shortSide = std::min(width, height);
    if (_camera) {
        _camera->setMode(longSide, shortSide, ScreenMetrics::CAMERA_FPS);
        if (_video && _container &&
            (_video->videoWidth() != longSide || _video->videoHeight() != shortSide)) {
            int at = _container->getChildIndex(_video.get());
            _video->removeFromParent();
            _video = make<Video>(longSide, shortSide);
            _video->name = "video";
            _container->addChildAt(_video, std::max(at, 0));
        }
    }
    updateMatrices();
}

void ColorCaptureBase::updateMatrices() {
    _videoToScreenMatrix =
        videoToScreen(_screenRect, _cameraResolution, _cameraRotation, _mirrored);
    if (_video) _video->setMatrix(_videoToScreenMatrix);
    if (_container) {
        _container->setPosition(_screenRect.x, _screenRect.y);
        _containerMask->setPosition(_screenRect.x, _screenRect.y);
        _containerMask->graphics.clear();
        _containerMask->graphics.beginFill(0xFFFFFF, 1.0);
        _containerMask->graphics.drawRect(0, 0, _screenRect.width, _screenRect.height);
        _containerMask->graphics.endFill();
        // The clip only matters where the video reaches past the surface; where it does not,
        // drawing the container through a mask would cost a full-screen layer every frame.
        bool clips = false;
        if (_maskContainer && _video) {
            Rect shown = _videoToScreenMatrix.transformRect(
                {0, 0, double(_video->videoWidth()), double(_video->videoHeight())});
            // Half a pixel of tolerance keeps rounding in the matrix from switching the mask on: a
            // right edge at 1080.3 on a surface of 1080 does not clip.
            clips = shown.x < -0.5 || shown.y < -0.5 || shown.right() > _screenRect.width + 0.5 ||
                    shown.bottom() > _screenRect.height + 0.5;
        }
        _container->setMask(clips ? _containerMask : nullptr);
        // Never drawn itself: a mask clips whether shown or not.
        _containerMask->visible = false;
    }
}

// The setting lasts until the next initCamera() or swapCamera(), which choose their own.
void ColorCaptureBase::setMirrored(bool mirrored) {
    if (mirrored == _mirrored) return;
    _mirrored = mirrored;
    updateMatrices();
}

void ColorCaptureBase::onVideoFrame() {
    if (!_camera) return;
    const VideoFrame& frame = _camera->currentFrame();
    if (frame.empty()) return;
    if (_video && _webcamInput) _video->setFrame(_camera->framePicture());
    if (_content) {
        // The target's position relative to the video, so that the box is the frame pixel
        // shown under the target also where the surface overhangs the screen.
        Point sample{_content->x() - _screenRect.x, _content->y() - _screenRect.y};
        Point origin = boxOrigin(sample, _videoToScreenMatrix, _cameraWidth, _cameraHeight,
                                 _model.OS_SDK_Version, _currentIndex);
        copyBox(frame, int(origin.x), int(origin.y), _cameraWidth, _cameraHeight, _box);
        _light = ColorUtils::boxLight(_box);
        _hex = correctedColor(_light.average, _model.referenceHex, _model.referenceWhite);
    }
    dispatch(UPDATE_SWATCH);
}

uint32_t ColorCaptureBase::correctedColor(uint32_t average, uint32_t reference, uint32_t white) {
    return reference == 0 ? average : ColorUtils::correctByReference(average, reference, white);
}

double ColorCaptureBase::frameChroma() const {
    if (!_camera) return 0;
    const VideoFrame& frame = _camera->currentFrame();
    if (frame.empty() || frame.stride < frame.width * 4 ||
        frame.byteCount() < size_t(frame.stride) * size_t(frame.height))
        return 0;
    constexpr int STEP = 4;
    uint64_t sr = 0, sg = 0, sb = 0, n = 0;
    for (int y = 0; y < frame.height; y += STEP) {
        const uint8_t* row = frame.pixels() + size_t(y) * size_t(frame.stride);
        for (int x = 0; x < frame.width; x += STEP) {
            uint32_t p;
            std::memcpy(&p, row + size_t(x) * 4, 4);
            sr += p >> 16 & 0xFF;
            sg += p >> 8 & 0xFF;
            sb += p & 0xFF;
            ++n;
        }
    }
    if (n == 0) return 0;
    return ColorUtils::chroma(uint32_t((sr / n) << 16 | (sg / n) << 8 | (sb / n)));
}

void ColorCaptureBase::hide() { releaseCamera(); }

void ColorCaptureBase::show() {
    initCamera();
    updateMatrices();
}

} // namespace veluna
