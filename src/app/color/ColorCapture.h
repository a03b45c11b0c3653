#pragma once
// The capture screen's sampler: on the camera surface it shows the sampling target, a loupe the
// user drags over the thing whose colour is wanted; the loupe's inner ring (`swatch`) always
// shows the colour measured under it. A double tap on the target, or the product bar's scan
// button through the view, captures: the measurement becomes the model's `hex` and CAPTURED is
// announced.
//
// The target's centre stays inside the drag area inset by half the target's size, so the whole
// target stays in the area. A touch up anywhere on the screen ends a drag.
//
// The white reference: the product bar's White button (through the view) takes the measurement
// under the target as the scene's white, kept in the model's `referenceHex` and shown as a chip
// at the target's side; from then on the swatch and the capture are corrected by it. The same
// button on the same spot clears it, elsewhere replaces it; a clipped or too dark card is refused
// with an alert. Every capture is checked first: a clipped box is not captured ("Too Bright"), a
// dark one is captured with a hint once per visit, and the first capture of a visit on a strongly
// tinted frame without a reference suggests White in the same one-line hint. The chip and the
// hint stay inside the drag area, clear of the target, so never over the results strip.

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
    // The reference was set, replaced or cleared (the model's referenceHex says which).
    static constexpr const char* REFERENCE_CHANGED = "referenceChanged";
    static constexpr const char* CLOSE = "Close";
    static constexpr const char* TOO_BRIGHT_TITLE = "Too Bright";
    static constexpr const char* TOO_BRIGHT_MESSAGE =
        "This spot is too bright to read its colour. Move out of the glare and try again.";
    static constexpr const char* WHITE_TOO_BRIGHT_TITLE = "White Too Bright";
    static constexpr const char* WHITE_TOO_BRIGHT_MESSAGE =
        "The white card is too bright to read. Tilt it out of the glare and try again.";
    static constexpr const char* WHITE_TOO_DARK_TITLE = "White Too Dark";
    static constexpr const char* WHITE_TOO_DARK_MESSAGE =
        "The white card is too dark to read. Find more light and try again.";
    static constexpr const char* TINT_HINT = "Tinted light? Tap White on a white card first.";
    static constexpr const char* DARK_HINT = "It's dark here: this colour may be off.";
    // How long the hint stays, and how far (screen pixels) the target may move and still be on
    // the reference's spot.
    static constexpr double HINT_MS = 4000;
    static constexpr double SAME_SPOT = 4;

    // The target is dragged within `dragArea`.
    ColorCapture(Model& model, Controller& controller, const Rect& dragArea,
                 const CaptureSurfaceOptions& surface = {});
    ~ColorCapture() override;
    const char* typeName() const override { return "ColorCapture"; }

    void initUI();
    // The measurement becomes the model's colour; announces CAPTURED.
    void capture();
    // The White button: sets the reference from the measurement under the target, clears it when
    // the target is still on the reference's spot, replaces it elsewhere. Announces
    // REFERENCE_CHANGED when the reference changed; a refused card changes nothing.
    void toggleReference();
    // No reference (camera swapped, app in the background); announces REFERENCE_CHANGED when one
    // was set.
    void clearReference();
    // A new visit of the screen: the dark and the tint hints may be given again.
    void startVisit();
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
    const std::shared_ptr<Sprite>& referenceChip() const { return _chip; }
    const std::shared_ptr<Sprite>& hint() const { return _hint; }

private:
    void startDragging();
    void stopDragging();
    void onUpdateSwatch();
    void buildReferenceMarks();
    void placeReferenceMarks();
    void showHint(const std::string& text);

    Controller& _controller;
    Rect _rect;
    double _targetSize = 0;
    bool _dragging = false;
    std::shared_ptr<MovieClip> _bg;
    std::shared_ptr<Node> _swatch;
    std::shared_ptr<Sprite> _chip, _hint;
    std::shared_ptr<Shape> _chipFill, _hintBg;
    std::shared_ptr<TextField> _hintText;
    Point _referenceAt;
    bool _captured = false, _toldDark = false;
    Subscription _doubleTapSub, _downSub, _upSub, _swatchSub, _visitSub, _hintTimer;
};

} // namespace veluna
