#include "app/color/ColorCapture.h"

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "platform/display/Sprite.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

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

    _doubleTapSub = _content->on(TouchEvent::DOUBLE_TAP, [this] { capture(); });
    _downSub = _content->on(TouchEvent::TOUCH_DOWN, [this] {
        if (_dragging) stopDragging();
        else startDragging();
    });
    _swatchSub = on(UPDATE_SWATCH, [this] { onUpdateSwatch(); });
}

Rect ColorCapture::dragBounds() const {
    return {_rect.x + _targetSize / 2, _rect.y + _targetSize / 2,
            std::max(0.0, _rect.width - _targetSize), std::max(0.0, _rect.height - _targetSize)};
}

void ColorCapture::moveToCenter() {
    const Rect& s = screenRect();
    _content->setPosition((s.width + 2 * s.x) / 2, (s.height + 2 * s.y) / 2);
}

void ColorCapture::startDragging() {
    InputManager* input = InputManager::current();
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
    if (InputManager* input = InputManager::current())
        if (input->dragTarget() == _content.get()) input->stopDrag();
}

void ColorCapture::capture() {
    _model.setHex(_hex);
    dispatch(CAPTURED);
}

void ColorCapture::onUpdateSwatch() { _swatch->setTint(_hex, 1.0); }

} // namespace veluna
