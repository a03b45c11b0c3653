#include "app/color/ColorCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "platform/display/Fonts.h"
#include "platform/display/Sprite.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {

// The chip and the hint, in shares of the target's size.
constexpr double CHIP_SIZE = 0.3, CHIP_GAP = 0.06, CHIP_RING = 0.035, CHIP_HAIRLINE = 0.4;
// The chip's hairlines: the deep plum of the bars, half seen.
constexpr uint32_t CHIP_EDGE = 0x3D1733;
constexpr double HINT_TEXT = 0.17, HINT_HEIGHT = 0.3, HINT_GAP = 0.1;
constexpr uint32_t HINT_BG = 0x3D1733, HINT_EDGE = 0xD98FA3, RING = 0xFFFFFF;
constexpr double HINT_ALPHA = 0.9;

std::string hexText(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", unsigned(colour & 0xFFFFFF));
    return text;
}

} // namespace

ColorCapture::ColorCapture(Model& model, Controller& controller, const Rect& dragArea,
                           const CaptureSurfaceOptions& surface)
    : ColorCaptureBase(model, surface), _controller(controller), _rect(dragArea) {
    initUI();
}

ColorCapture::~ColorCapture() = default;

unsigned ColorCapture::inchesToPixels(double inches) const {
    return _controller.inchesToPixels(inches);
}

void ColorCapture::initUI() {
    // An empty layer over the video, the size of the screen, for the screen's own marks.
    _bg = make<MovieClip>();
    _bg->name = "bg";
    _bg->mouseEnabled = false;
    _bg->mouseChildren = false;
    addChild(_bg);

    _targetSize = inchesToPixels(_model.swatchSize);
    const std::string file = Artwork::path(_controller, _model, TARGET_ART);
    const double artWidth = Artwork::nominalSizeOf(file).first;
    auto art = Artwork::loadAtScale(file, "target", artWidth > 0 ? _targetSize / artWidth : 1);
    art->setPosition(-_targetSize / 2, -_targetSize / 2);
    _swatch = art->findByName("swatch");
    if (!_swatch) {
        // Without the artwork the whole target is the colour chip.
        auto chip = make<Shape>();
        chip->graphics.beginFill(0xFFFFFF, 1.0);
        chip->graphics.drawCircle(0, 0, _targetSize / 2);
        chip->graphics.endFill();
        _swatch = chip;
    }
    _swatch->name = "swatch";

    auto target = make<Sprite>();
    target->name = "content";
    // The whole square takes touches, not just the painted rings.
    target->graphics.beginFill(0xFFFFFF, 0.0);
    target->graphics.drawRect(-_targetSize / 2, -_targetSize / 2, _targetSize, _targetSize);
    target->graphics.endFill();
    if (_swatch->parent() == nullptr) target->addChild(_swatch);
    target->addChild(art);
    target->mouseChildren = false;
    _content = target;
    addChild(_content);
    moveToCenter();

    _doubleTapSub = _content->on(
        TouchEvent::DOUBLE_TAP, [this] { capture(); });
    _downSub = _content->on(
        TouchEvent::TOUCH_DOWN,
        [this] {
            if (_dragging) stopDragging();
            else startDragging();
        });
    _swatchSub = on(
        UPDATE_SWATCH, [this] { onUpdateSwatch(); });
    _visitSub = on(Node::ADDED_TO_STAGE, [this] { startVisit(); });
    buildReferenceMarks();
}

void ColorCapture::buildReferenceMarks() {
    const double d = _targetSize * CHIP_SIZE, ring = std::max(1.5, _targetSize * CHIP_RING);
    _chip = make<Sprite>();
    _chip->name = "referenceChip";
    _chip->mouseEnabled = false;
    _chip->mouseChildren = false;
    // A soft shadow, a dark hairline round the white ring, the ring, and a faint hairline inside
    // it: the chip stays a raised disc even over the very card it read, whose colour it shares.
    const double hair = std::max(1.0, ring * CHIP_HAIRLINE);
    _chip->graphics.beginFill(0x000000, 0.12);
    _chip->graphics.drawCircle(0, ring, d / 2 + ring + 2 * hair);
    _chip->graphics.endFill();
    _chip->graphics.beginFill(0x000000, 0.2);
    _chip->graphics.drawCircle(0, ring / 2, d / 2 + ring + hair);
    _chip->graphics.endFill();
    _chip->graphics.beginFill(CHIP_EDGE, 0.55);
    _chip->graphics.drawCircle(0, 0, d / 2 + ring + hair);
    _chip->graphics.endFill();
    _chip->graphics.beginFill(RING, 1.0);
    _chip->graphics.drawCircle(0, 0, d / 2 + ring);
    _chip->graphics.endFill();
    _chip->graphics.beginFill(CHIP_EDGE, 0.3);
    _chip->graphics.drawCircle(0, 0, d / 2 + hair);
    _chip->graphics.endFill();
    _chipFill = make<Shape>();
    _chipFill->name = "fill";
    _chip->addChild(_chipFill);
    _chip->visible = false;
    addChild(_chip);

    const double h = _targetSize * HINT_HEIGHT;
    _hint = make<Sprite>();
    _hint->name = "captureHint";
    _hint->mouseEnabled = false;
    _hint->mouseChildren = false;
    _hintBg = make<Shape>();
    _hintBg->name = "bg";
    _hint->addChild(_hintBg);
    _hintText = make<TextField>();
    _hintText->name = "text";
    _hintText->mouseEnabled = false;
    _hintText->setFont(Fonts::HELVETICA_55_ROMAN);
    _hintText->setSize(std::max(10.0, _targetSize * HINT_TEXT));
    _hintText->setColor(0xFFFFFF);
    _hintText->setAlign(TextAlign::Center);
    _hintText->setHeight(h);
    _hint->addChild(_hintText);
    _hint->visible = false;
    addChild(_hint);
}

void ColorCapture::placeReferenceMarks() {
    const Point at{_content->x(), _content->y()};
    if (_chip->visible) {
        // Beside the target on the side with room in the drag area: right, else left.
        const double d = _targetSize * CHIP_SIZE;
        const double offset = _targetSize / 2 + _targetSize * CHIP_GAP + d / 2;
        const bool right = at.x + offset + d / 2 <= _rect.right();
        _chip->setPosition(at.x + (right ? offset : -offset), at.y - _targetSize / 4);
    }
    if (_hint->visible) {
        // Just above the product bar, or just below the top bar while the target is down there.
        const double h = _targetSize * HINT_HEIGHT, gap = _targetSize * HINT_GAP;
        const double low = _rect.bottom() - gap - h, high = _rect.y + gap;
        const bool targetLow = at.y + _targetSize / 2 > low - gap;
        const double w = _hintText->boxWidth();
        _hint->setPosition(_rect.x + (_rect.width - w) / 2, targetLow ? high : low);
    }
}

void ColorCapture::showHint(const std::string& text) {
    const double h = _targetSize * HINT_HEIGHT, pad = h * 0.6;
    _hintText->setWidth(_rect.width);
    _hintText->setText(text);
    const double w =
        std::min(_rect.width - 2 * _targetSize * HINT_GAP, _hintText->textWidth() + 2 * pad);
    _hintText->setWidth(w);
    _hintText->setY((h - _hintText->textHeight()) / 2 - TextField::GUTTER);
    _hintBg->graphics.clear();
    _hintBg->graphics.beginFill(HINT_BG, HINT_ALPHA);
    _hintBg->graphics.lineStyle(std::max(1.0, h / 22), HINT_EDGE, 0.8);
    _hintBg->graphics.drawRoundRect(0, 0, w, h, h, h);
    _hintBg->graphics.endFill();
    _hint->visible = true;
    placeReferenceMarks();
    if (EventLoop* loop = EventLoop::instanceIfAny())
        _hintTimer = loop->setTimeout(HINT_MS, [this] { _hint->visible = false; });
}

void ColorCapture::toggleReference() {
    const Point at{_content->x(), _content->y()};
    if (_model.referenceHex != 0 &&
        std::hypot(at.x - _referenceAt.x, at.y - _referenceAt.y) <= SAME_SPOT) {
        clearReference();
        return;
    }
    switch (ColorUtils::checkReference(_light, _model.referenceWhite)) {
    case ColorUtils::ReferenceCheck::Clipped:
        _controller.showAlert(WHITE_TOO_BRIGHT_TITLE, WHITE_TOO_BRIGHT_MESSAGE, CLOSE);
        return;
    case ColorUtils::ReferenceCheck::Dark:
        _controller.showAlert(WHITE_TOO_DARK_TITLE, WHITE_TOO_DARK_MESSAGE, CLOSE);
        return;
    case ColorUtils::ReferenceCheck::Usable: break;
    }
    _model.referenceHex = _light.average;
    _referenceAt = at;
    _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_SUBNAV_WHITE,
                 hexText(_light.average));
    _chipFill->graphics.clear();
    _chipFill->graphics.beginFill(_light.average, 1.0);
    _chipFill->graphics.drawCircle(0, 0, _targetSize * CHIP_SIZE / 2);
    _chipFill->graphics.endFill();
    _chip->visible = true;
    // The tint hint has been answered.
    _hint->visible = false;
    _hex = correctedColor(_light.average, _model.referenceHex, _model.referenceWhite);
    onUpdateSwatch();
    dispatch(REFERENCE_CHANGED);
}

void ColorCapture::clearReference() {
    if (_chip) _chip->visible = false;
    if (_model.referenceHex == 0) return;
    _model.referenceHex = 0;
    _hex = _light.average;
    onUpdateSwatch();
    dispatch(REFERENCE_CHANGED);
}

void ColorCapture::startVisit() {
    _captured = false;
    _toldDark = false;
    _hint->visible = false;
    _hintTimer.reset();
}

// With a 400 x 600 area at (0, 0) and a target of 100, the centre may move from (50, 50) across
// 300 x 500. An area smaller than the target gives a range of zero, not a negative one.
Rect ColorCapture::dragBounds() const {
    return {_rect.x + _targetSize / 2, _rect.y + _targetSize / 2,
            std::max(0.0, _rect.width - _targetSize), std::max(0.0, _rect.height - _targetSize)};
}

// The sum equals x + width / 2: a surface 720 wide at x = -60 puts the target at 300.
void ColorCapture::moveToCenter() {
    const Rect& s = screenRect();
    _content->setPosition((s.width + 2 * s.x) / 2, (s.height + 2 * s.y) / 2);
}

void ColorCapture::startDragging() {
    InputManager* input = InputManager::instanceIfAny();
    if (!input) return;
    _dragging = true;
    input->startDrag(_content, dragBounds());
    // A lift anywhere ends the drag: the stage hears every bubbling touch up.
    if (Stage* stage = this->stage())
        _upSub = stage->on(TouchEvent::TOUCH_UP, [this] { stopDragging(); });
}

void ColorCapture::stopDragging() {
    if (!_dragging) return;
    _dragging = false;
    _upSub.reset();
    if (InputManager* input = InputManager::instanceIfAny())
        if (input->dragTarget() == _content.get()) input->stopDrag();
}

void ColorCapture::capture() {
    // A clipped box has lost its colour: nothing is captured or sent.
    if (_light.clipped()) {
        _controller.showAlert(TOO_BRIGHT_TITLE, TOO_BRIGHT_MESSAGE, CLOSE);
        return;
    }
    // Without a camera there is no light to judge.
    if (_light.dark() && hasCamera()) {
        if (!_toldDark) showHint(DARK_HINT);
        _toldDark = true;
    } else if (!_captured && _model.referenceHex == 0 &&
               frameChroma() > ColorUtils::TINTED_CHROMA) {
        showHint(TINT_HINT);
    }
    _captured = true;
    _model.setHex(_hex);
    dispatch(CAPTURED);
}

void ColorCapture::onUpdateSwatch() {
    _swatch->setTint(_hex, 1.0);
    placeReferenceMarks();
}

} // namespace veluna
