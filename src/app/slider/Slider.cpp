#include "app/slider/Slider.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "platform/display/BitmapData.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {

// A picture `pixels` wide and high enough for `box` (slider units) at scale `s`.
std::shared_ptr<BitmapData> pictureFor(const Rect& box, double s) {
    int w = std::max(1, int(std::ceil(box.width * s)));
    int h = std::max(1, int(std::ceil(box.height * s)));
    return BitmapData::create(w, h, Transparency::Transparent, 0x00000000);
}

} // namespace

Slider::Slider(Model& model, Controller& controller, const Rect& rect)
    : _model(model), _controller(controller) {
    name = "slider";
    layout(rect);
    buildParts(Artwork::load(Artwork::path(controller, model, Slider::ART), ""));
    _dragger->setPosition(MIN_X, KNOB_Y);
    updateMask();
    // The knob takes touches over at least a finger's square of the screen (7.5 mm).
    const Rect knob = _dragger->getLocalBounds();
    const double touch = controller.inchesToPixels(MIN_TOUCH_INCHES) / _artScale;
    const double w = std::max(knob.width, touch), h = std::max(knob.height, touch);
    _dragger->hitArea = Rect{knob.x + (knob.width - w) / 2, knob.y + (knob.height - h) / 2, w, h};

    _subs.push_back(_dragger->on(
        TouchEvent::TOUCH_DOWN, [this] { startDragging(); }));
    _subs.push_back(_dragger->on(
        TouchEvent::TOUCH_UP, [this] { stopDragging(); }));
    _subs.push_back(_dragger->on(TouchEvent::TOUCH_ROLL_OUT, [this] { onKnobLeft(); }));
    _subs.push_back(_dragger->on(TouchEvent::TOUCH_ROLL_OVER, [this] {
        // Back on the knob: its own touch up ends the drag again.
        _watchingScreen = false;
    }));
}

Slider::~Slider() {
    InputManager* input = InputManager::instanceIfAny();
    if (_dragging && input && input->dragTarget() == _dragger.get()) input->stopDrag();
}

std::string Slider::reportValue(double x) {
    std::ostringstream out;
    out << (x + 100) / 200;
    return out.str();
}

void Slider::layout(const Rect& r) {
    // The strip begins where the camera picture ends, so its left edge is the picture's width.
    const double pictureWidth = r.x;
    double scale;
    if (_model.isWidescreen) {
        // A picture 1000 wide gives scale 3 and a slider 900 by 180 with margins of 50; the origin
        // then lies 45 + 50 = 95 above the strip's bottom.
        scale = WIDE_SHARE * pictureWidth / ART_WIDTH;
        const double w = ART_WIDTH * scale, h = ART_HEIGHT * scale;
        const double x = (pictureWidth - w) / 2;
        setPosition(x, r.y + r.height - h / 4 - x);
    } else {
        scale = _controller.inchesToPixels(HEIGHT_INCHES) / ART_HEIGHT;
        const double w = ART_WIDTH * scale, h = ART_HEIGHT * scale;
        setPosition((pictureWidth - w) / 2, r.y + r.height - h / 1.5);
    }
    // Written as a negation so that NaN is caught along with zero and negative values. A zero
    // scale would break the 1 / `_artScale` of the cached pictures.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    setScale(scale);
    _artScale = scale;
}

std::shared_ptr<Node> Slider::cachedTrack(const std::shared_ptr<MovieClip>& art, const char* part) {
    auto holder = make<Sprite>();
    holder->name = part;
    // Only the knob takes touches: a touch on the track goes to what lies under it.
    holder->mouseEnabled = holder->mouseChildren = false;
    std::shared_ptr<Node> drawing = art->findByName(part);
    if (!drawing) return holder;
    const Rect box = drawing->getBounds(art.get());
    if (box.isEmpty()) return holder;
    auto picture = pictureFor(box, _artScale);
    // The part drawn where it lies in the artwork (its own placement included, which drawing
    // into a picture leaves out), then moved and scaled into the picture.
    const Matrix toPicture =
        Matrix::translation(-box.x, -box.y).then(Matrix::scaling(_artScale, _artScale));
    picture->draw(*drawing, drawing->concatenatedMatrix().then(toPicture), nullptr,
                  BlendMode::Normal, nullptr, true);
    auto bitmap = make<Bitmap>(picture, true);
    bitmap->setScale(1 / _artScale);
    bitmap->setPosition(box.x, box.y);
    holder->addChild(bitmap);
    return holder;
}

void Slider::buildParts(const std::shared_ptr<MovieClip>& art) {
    _trackDark = cachedTrack(art, "track_dark");
    _trackLight = cachedTrack(art, "track_light");
    addChild(_trackDark);
    addChild(_trackLight);

    _masker = make<Shape>();
    _masker->name = "masker";
    _masker->graphics.beginFill(0xFFFFFF, 1.0);
    // The left edge is at 0, so scaling the mask horizontally moves only its right edge.
    _masker->graphics.drawRect(0, -ART_HEIGHT / 2, MASK_WIDTH, ART_HEIGHT);
    _masker->graphics.endFill();
    addChild(_masker);
    _trackLight->setMask(_masker);

    _dragger = make<Sprite>();
    _dragger->name = "dragger";
    _dragger->mouseChildren = false;
    auto knob = std::dynamic_pointer_cast<MovieClip>(art->findByName("dragger"));
    if (!knob) {
        knob = make<MovieClip>();
        knob->name = "dragger";
    }
    // The knob's drawing is centred on its origin; it is cached around that point.
    const double s = _artScale;
    auto picture = pictureFor(Rect{0, 0, KNOB_CACHE, KNOB_CACHE}, s);
    // Shifting by 30 puts the drawing's origin in the middle of the 60-unit square; the bitmap is
    // placed at -30 below to bring it back to the knob's origin.
    picture->draw(*knob, Matrix::translation(KNOB_OFFSET, KNOB_OFFSET).then(Matrix::scaling(s, s)),
                  nullptr, BlendMode::Normal, nullptr, true);
    auto cached = make<Bitmap>(picture, true);
    cached->name = "knob";
    cached->setScale(1 / s);
    cached->setPosition(-KNOB_OFFSET, -KNOB_OFFSET);
    knob->removeFromParent();
    knob->setPosition(0, 0);
    // Only the cached picture is shown; the vector drawing stays as a hidden child.
    knob->visible = false;
    _dragger->addChild(cached);
    _dragger->addChild(knob);
    // A touch anywhere on the knob's square takes it, also where the drawing is transparent.
    _dragger->graphics.beginFill(0xFFFFFF, 0.0);
    _dragger->graphics.drawRect(-KNOB_OFFSET, -KNOB_OFFSET, KNOB_CACHE, KNOB_CACHE);
    _dragger->graphics.endFill();
    addChild(_dragger);
}

void Slider::setDraggerX(double x) {
    // Tested before the clamp, which would let NaN through. The fallback is intensity 1, at x =
    // 200.
    if (!std::isfinite(x)) x = positionFor(1.0);
    _dragger->setPosition(std::clamp(x, MIN_X, MAX_X), KNOB_Y);
    visible = true;
    updateMask();
}

double Slider::draggerX() const { return _dragger->x(); }

// The mask's right edge meets the knob: x = 75 gives scale 0.5, and x = 290 about 1.93, wider than
// the mask's own 150.
void Slider::updateMask() { _masker->setScaleX(_dragger->x() / MASK_WIDTH); }

void Slider::startDragging() {
    InputManager* input = InputManager::instanceIfAny();
    if (!input) return;
    input->startDrag(_dragger, Rect{MIN_X, KNOB_Y, MAX_X - MIN_X, 0});
    _dragging = true;
    _watchingScreen = false;
    if (EventLoop* loop = EventLoop::instanceIfAny())
        _frameSub = loop->onFrame([this] { writeIntensity(); });
    _sampleSub = input->onSample([this](const InputManager::Sample& s) {
        if (!s.primary || !_watchingScreen) return;
        if (s.phase == TouchPhase::Up || s.phase == TouchPhase::Leave) stopDragging();
    });
}

void Slider::stopDragging() {
    if (!_dragging) return;
    _dragging = false;
    _watchingScreen = false;
    _frameSub = {};
    _sampleSub = {};
    InputManager* input = InputManager::instanceIfAny();
    if (input && input->dragTarget() == _dragger.get()) input->stopDrag();
    // The knob where the finger lifted is the value kept, whatever moved since the last tick.
    writeIntensity();
}

void Slider::onKnobLeft() {
    updateMask();
    _model.track("Main", "-1", TrackingActions::SLIDER_MAKEUP_VALUE, "-1", "-1",
                 reportValue(_dragger->x()));
    // The finger may now be lifted anywhere; that ends the drag.
    if (_dragging) _watchingScreen = true;
}

void Slider::writeIntensity() {
    const std::string& key = _model.currentMakeup;
    Value entry = _model.makeupValues[key];
    // An entry that is no list, or is too short to have an intensity, is left as it is. A knob at
    // x = 50 writes 0.5.
    if (entry.isList() && entry.size() > Model::MAKEUP_INTENSITY) {
        entry.mutableList()[Model::MAKEUP_INTENSITY] = intensityFor(_dragger->x());
        // Set again, so that holders of the dictionary see a write on every tick.
        _model.makeupValues = _model.makeupValues;
    }
    updateMask();
}

} // namespace veluna
