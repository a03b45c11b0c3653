#include "app/view/HoldToCompare.h"

#include <algorithm>
#include <cmath>

#include "app/facetracking/ExampleFaceTrackingAndroid.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "platform/display/TextField.h"
#include "platform/face/FaceTypes.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {

// The label: white bold text on a dark, half-clear pill, as the try-on screen's other overlays.
constexpr uint32_t LABEL_FILL = 0x1E1A22;
constexpr double LABEL_FILL_ALPHA = 0.55;
constexpr uint32_t LABEL_TEXT_COLOR = 0xFFFFFF;
constexpr double TEXT_SHARE = 0.5;    // text size over the pill's height
constexpr double PADDING_SHARE = 0.6; // side padding over the pill's height

} // namespace

HoldToCompare::HoldToCompare(Model& model, Stage& stage, ExampleFaceTrackingAndroid& tracking,
                             double labelHeight, double labelTop)
    : _model(model), _stage(stage), _tracking(tracking) {
    _label = make<Sprite>();
    _label->name = "compareLabel";
    _label->visible = false;
    _label->mouseEnabled = false;
    _label->mouseChildren = false;
    auto text = make<TextField>();
    text->setSize(std::max(1.0, labelHeight * TEXT_SHARE));
    text->setColor(LABEL_TEXT_COLOR);
    text->setBold(true);
    text->setAutoSize(AutoSize::Left);
    text->setText(LABEL_TEXT);
    const double pad = labelHeight * PADDING_SHARE;
    const double w = text->width() + 2.0 * pad;
    text->setPosition(pad, (labelHeight - text->height()) / 2.0);
    _label->graphics.beginFill(LABEL_FILL, LABEL_FILL_ALPHA);
    _label->graphics.drawRoundRect(0, 0, w, labelHeight, labelHeight, labelHeight);
    _label->graphics.endFill();
    _label->addChild(text);
    _label->setPosition(std::round((_model.screenRect.width - w) / 2.0), std::round(labelTop));
    _down = _stage.on(
        TouchEvent::TOUCH_DOWN, [this](Event& e) { onDown(e); });
    _up = _stage.on(TouchEvent::TOUCH_UP, [this] { stop(); });
}

HoldToCompare::~HoldToCompare() {
    if (_label->parent()) _label->parent()->removeChild(_label.get());
}

void HoldToCompare::onDown(Event& e) {
    auto* touch = dynamic_cast<TouchEvent*>(&e);
    if (!touch || _comparing || !_tracking.stage() || !_tracking.visible) return;
    if (!_tracking.photo() || !_tracking.photo()->visible) return;
    // Only a touch on the try-on layer or on what lies under it (the screen's background: the
    // camera picture takes no touches), not one on a bar, the slider or an overlay.
    auto* target = dynamic_cast<Node*>(e.target);
    if (target && !_tracking.contains(target) && !target->contains(&_tracking)) return;
    if (_model.pts.size() < size_t(LANDMARK_COUNT)) return;
    const Point p = _tracking.globalToLocal({touch->stageX, touch->stageY});
    double x0 = _model.pts[0].x, x1 = x0, y0 = _model.pts[0].y, y1 = y0;
    for (const Point& q : _model.pts) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) return;
    EventLoop* loop = EventLoop::instanceIfAny();
    if (!loop) return;
    _timer = loop->setTimeout(HOLD_MS, [this] { start(); });
}

void HoldToCompare::start() {
    _timer.reset();
    if (!_tracking.photo()) return;
    _comparing = true;
    _tracking.photo()->setMakeupShown(false);
    _stage.addChild(_label); // on top of everything while it shows
    _label->visible = true;
    _model.track("Main", "-1", ACTION);
}

void HoldToCompare::stop() {
    _timer.reset();
    if (!_comparing) return;
    _comparing = false;
    if (_tracking.photo()) _tracking.photo()->setMakeupShown(true);
    _label->visible = false;
    if (_label->parent()) _label->parent()->removeChild(_label.get());
}

} // namespace veluna
