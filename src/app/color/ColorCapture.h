#pragma once
// The capture screen's sampler: on the camera surface it shows the sampling target, a loupe the
// user drags over the thing whose colour is wanted; the loupe's inner ring (`swatch`) always
// shows the colour measured under it. A double tap on the target, or the product bar's scan
// button through the view, captures: the measurement becomes the model's `hex` and CAPTURED is
// announced.
//
// The target's centre stays inside the drag area inset by half the target's size, so the whole
// target stays in the area. A touch up anywhere on the screen ends a drag.

#include <memory>
#include <optional>

#include "app/color/ColorCaptureBase.h"
#include "platform/core/Subscription.h"
#include "platform/display/MovieClip.h"

namespace veluna {

class Controller;

class ColorCapture : public ColorCaptureBase {
public:
    static constexpr const char* CAPTURED = "captured";
    static constexpr const char* START_SCAN = "startScan";
    static constexpr const char* SAVE_CONTINUE = "saveContinue";
    static constexpr const char* TARGET_ART = "color/target.svg";

    // The target is dragged within `dragArea`.
    ColorCapture(Model& model, Controller& controller, const Rect& dragArea,
                 const CaptureSurfaceOptions& surface = {});
    ~ColorCapture() override;
    const char* typeName() const override { return "ColorCapture"; }

    void initUI();
    // The measurement becomes the model's colour; announces CAPTURED.
    void capture();
    // Puts the target at the centre of the surface.
    void moveToCenter();
    unsigned inchesToPixels(double inches) const;

    // Where the target's centre may go while it is dragged.
    Rect dragBounds() const;
    bool dragging() const { return _dragging; }
    const Rect& dragArea() const { return _rect; }

    const std::shared_ptr<Node>& content() const { return _content; }
    const std::shared_ptr<Node>& swatch() const { return _swatch; }
    const std::shared_ptr<MovieClip>& bg() const { return _bg; }

private:
    void startDragging();
    void stopDragging();
    void onUpdateSwatch();

    Controller& _controller;
    Rect _rect;
    double _targetSize = 0;
    bool _dragging = false;
    std::shared_ptr<MovieClip> _bg;
    std::shared_ptr<Node> _swatch;
    Subscription _doubleTapSub, _downSub, _upSub, _swatchSub;
};

} // namespace veluna
