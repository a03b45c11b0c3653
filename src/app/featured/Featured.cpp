#include "app/featured/Featured.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "platform/anim/Tween.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/display/Fonts.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {

constexpr double LABEL_SIZE = 38; // in the scout button's art units
// The card's corner radius as a share of its short side, and its shadow.
constexpr double CORNER = 0.04;
constexpr double SHADOW_OFFSET = 0.012; // of the card's width
// Behind the dots, a frosted pill over the foot of the panel.
constexpr double DOTS_INSET = 1.6; // pill padding, in dot radii
constexpr uint32_t PLACEHOLDER = 0xF6D7DC;

// The landing's button `file` (configs/<project>/art/featured/<file>); missing or unreadable
// artwork leaves an empty button that still answers taps.
std::shared_ptr<MovieClip> loadArt(const Controller& controller, const Model& model,
                                   const std::string& file, const std::string& name) {
    return Artwork::load(Artwork::path(controller, model, "featured/" + file), name);
}

} // namespace

// Works in order: margin, panel size, position, then the correction for short screens, each step
// using the one before. A 640 x 960 screen of class 1 at 326 dpi gives margin 41, a panel of 480 x
// 727 and a first panelY of 34.5; the skip button needs about 70, so the card moves down to that.
Featured::Geometry Featured::geometry(double screenW, double screenH, int deviceType, double dpi) {
    Geometry g;
    double inches = deviceType == 1 ? 0.125 : 0.15;
    double b = std::round(dpi * inches);
    // A density that is zero, negative or not finite gives no margin; the test also keeps such a
    // value out of the int conversion.
    g.margin = b > 0 && std::isfinite(b) ? int(b) : 0;
    g.panelW = 800;
    g.panelH = 1200;
    if (screenW * 0.75 < 800) {
        g.panelW = int(screenW * 0.75);
        g.panelH = int(g.panelW / 0.66);
    }
    g.panelX = (screenW - g.panelW) / 2;
    g.panelY = (screenH - g.panelH) / 2 - 2.0 * g.margin;
    // On short screens (640 x 960) that would put the card's top and the skip button above the
    // screen: the card then moves down just enough to keep the skip button on it, as long as the
    // scout button stays on it too.
    const double captureH =
        CAPTURE_WIDTH * (g.panelW + 2.0 * g.margin) * CAPTURE_ART_H / CAPTURE_ART_W;
    // The smallest panelY that keeps half the skip button, which is centred on the card's top
    // edge, on the screen.
    const double lowest = g.margin + SKIP_SIZE * captureH / 2;
    const double highest = screenH - g.panelH - g.margin - captureH / 2;
    // The inner min lets the scout button's limit win when both cannot be met, and the outer max
    // means the card is never moved up.
    if (g.panelY < lowest) g.panelY = std::max(g.panelY, std::min(lowest, highest));
    if (deviceType == 1) {
        g.dotRadius = 5;
        g.dotSpacing = 20;
    }
    return g;
}

// Moving 30 pixels left within 16 ms gives -1875. The infinities compare correctly with
// FLICK_SPEED, so a zero time span needs no special case in nextIndex.
double Featured::releaseVelocity(double dx, double dtMs) {
    if (dtMs > 0) return dx / (dtMs / 1000.0);
    if (dx == 0) return 0;
    return dx > 0 ? std::numeric_limits<double>::infinity()
                  : -std::numeric_limits<double>::infinity();
}

// Moves by one panel at most and never past either end; with no panels the index stays as it is.
// The backward test comes first, so with panels of 800 a strip pulled 450 to the right goes back
// even if the finger flicked left at the end.
int Featured::nextIndex(int index, int count, double offset, double v, int panelW) {
    const double half = panelW / 2.0;
    if (index > 0 && (v > FLICK_SPEED || offset > half)) return index - 1;
    if (index < count - 1 && (v < -FLICK_SPEED || offset < -half)) return index + 1;
    return index;
}

Featured::Featured(Model& model, Controller& controller, const std::string& collectionName,
                   const std::string& labelText, Requests requests)
    : _model(model), _collection(collectionName), _requests(std::move(requests)) {
    name = "featured";
    double sw = model.screenRect.width, sh = model.screenRect.height;
    if (sw <= 0 || sh <= 0) {
        sw = Device::instance().screenWidth();
        sh = Device::instance().screenHeight();
    }
    _geo = geometry(sw, sh, model.deviceType, Device::instance().dpi());

    shield = make<Shape>();
    shield->name = "shield";
    shield->graphics.beginFill(0x3D1733, 0.55);
    shield->graphics.drawRect(0, 0, sw, sh);
    shield->graphics.endFill();
    addChild(shield);

    buildCard(labelText, controller);

    _panelsReply = _requests.featuredPanels(
        _collection, [this](Expected<std::string> reply) { onPanels(std::move(reply)); });
}

Featured::~Featured() {
    Tween::killTweensOf(strip.get());
    if (InputManager* input = InputManager::instanceIfAny();
        input && input->dragTarget() == strip.get())
        input->stopDrag();
}

void Featured::buildCard(const std::string& labelText, Controller& controller) {
    const double b = _geo.margin, w = _geo.panelW, h = _geo.panelH;
    const double cardW = w + 2 * b, cardH = h + 2 * b;
    const double radius = CORNER * std::min(cardW, cardH);

    card = make<Sprite>();
    card->name = "card";
    card->setPosition(_geo.panelX - b, _geo.panelY - b);
    auto shadow = make<Shape>();
    shadow->name = "shadow";
    const double off = SHADOW_OFFSET * cardW;
    shadow->graphics.beginFill(0x3D1733, 0.35);
    shadow->graphics.drawRoundRect(0, off, cardW, cardH, 2 * radius, 2 * radius);
    shadow->graphics.endFill();
    shadow->filters.emplace_back(BlurFilter{3 * off, 3 * off, 2});
    shadow->mouseEnabled = false;
    card->addChild(shadow);
    auto bg = make<Shape>();
    bg->name = "bg";
    bg->graphics.lineStyle(2, _model.uiFeaturedBorder);
    bg->graphics.beginFill(_model.uiFeaturedBG);
    bg->graphics.drawRoundRect(1, 1, cardW - 2, cardH - 2, 2 * radius, 2 * radius);
    bg->graphics.endFill();
    card->addChild(bg);
    addChild(card);

    holder = make<Sprite>();
    holder->name = "holder";
    holder->setPosition(_geo.panelX, _geo.panelY);
    strip = make<Sprite>();
    strip->name = "strip";
    // A backdrop over the panel area, so that a press anywhere on it starts a swipe even before
    // (or without) pictures.
    strip->graphics.beginFill(PLACEHOLDER, 1.0);
    strip->graphics.drawRect(0, 0, w, h);
    strip->graphics.endFill();
    holder->addChild(strip);
    masker = make<Shape>();
    masker->name = "masker";
    masker->graphics.beginFill(0x000000);
    masker->graphics.drawRect(0, 0, w, h);
    masker->graphics.endFill();
    holder->addChild(masker);
    strip->setMask(masker);
    addChild(holder);
    _downSub = strip->on(TouchEvent::TOUCH_DOWN, [this](Event& e) {
        if (auto* t = dynamic_cast<TouchEvent*>(&e)) onStripDown(*t);
    });

    dots = make<Sprite>();
    dots->name = "dots";
    dots->mouseEnabled = dots->mouseChildren = false;
    addChild(dots);

    btnCapture = loadArt(controller, _model, "btnCapture.svg", "btnCapture");
    label = make<TextField>();
    label->name = "label";
    label->mouseEnabled = false;
    label->setFont(Fonts::HELVETICA_67_MEDIUM_CONDENSED);
    label->setSize(LABEL_SIZE);
    label->setColor(0xFFFFFF);
    label->setAlign(TextAlign::Center);
    label->setWidth(CAPTURE_ART_W * 0.86);
    label->setHeight(LABEL_SIZE * 1.3 + 2 * TextField::GUTTER);
    label->setText(labelText);
    label->setPosition(CAPTURE_ART_W * 0.07, (CAPTURE_ART_H - label->boxHeight()) / 2);
    btnCapture->addChild(label);
    const double captureW = CAPTURE_WIDTH * cardW;
    const double captureScale = captureW / CAPTURE_ART_W;
    btnCapture->setScale(captureScale);
    const double captureH = CAPTURE_ART_H * captureScale;
    btnCapture->setPosition(card->x() + (cardW - captureW) / 2, card->y() + cardH - captureH / 2);
    controller.setupHitState(*btnCapture);
    Artwork::padHitArea(*btnCapture, 0, controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES));
    addChild(btnCapture);
    _captureTap = btnCapture->on(TouchEvent::TAP, [this] { scout(); });
    setScoutEnabled(false);

    btnSkip = loadArt(controller, _model, "btnSkip.svg", "btnSkip");
    const double skipSize = SKIP_SIZE * captureH;
    const double artW = btnSkip->artworkWidth() > 0 ? btnSkip->artworkWidth() : 96;
    btnSkip->setScale(skipSize / artW);
    btnSkip->setPosition(card->x() + cardW - skipSize / 2, card->y() - skipSize / 2);
    const double touch = controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES);
    const Rect& screen = _model.screenRect;
    Artwork::padHitArea(*btnSkip, touch, touch,
                        Rect{0, 0, screen.width + 2 * screen.x, screen.height + 2 * screen.y});
    controller.setupHitState(*btnSkip);
    addChild(btnSkip);
    _skipTap = btnSkip->on(TouchEvent::TAP, [this] { skip(); });
}

void Featured::setScoutEnabled(bool enabled) {
    btnCapture->mouseEnabled = btnCapture->mouseChildren = enabled;
    btnCapture->setAlpha(enabled ? 1.0 : DISABLED_ALPHA);
}

void Featured::onPanels(Expected<std::string> reply) {
    if (!reply) return; // no panels and no dots; skip still works
    auto panels = FeaturedReplies::readPanels(*reply);
    if (!panels || panels->empty()) return;
    _panels = std::move(*panels);
    // Panels, pictures and dots are added in step, so one index addresses the same entry in all
    // three.
    for (size_t i = 0; i < _panels.size(); ++i) {
        auto picture = make<Loader>();
        picture->name = "panel" + std::to_string(i);
        picture->mouseEnabled = false;
        picture->setX(double(i) * _geo.panelW);
        strip->addChild(picture);
        _pictures.push_back(picture);
        auto dot = make<Shape>();
        dot->name = "dot" + std::to_string(i);
        dot->graphics.beginFill(_model.uiFeaturedDots);
        dot->graphics.drawCircle(0, 0, _geo.dotRadius);
        dot->graphics.endFill();
        dots->addChild(dot);
    }
    // The backdrop reaches under every panel.
    strip->graphics.clear();
    strip->graphics.beginFill(PLACEHOLDER, 1.0);
    strip->graphics.drawRect(0, 0, double(_panels.size()) * _geo.panelW, _geo.panelH);
    strip->graphics.endFill();
    placeDots();
    showCurrentDot();
    setScoutEnabled(true);
    loadNextPicture();
}

void Featured::loadNextPicture() {
    _pictureDone.reset();
    _pictureFail.reset();
    while (_nextPicture < _pictures.size() &&
           !FeaturedReplies::isWebAddress(_panels[_nextPicture].file))
        ++_nextPicture; // not a web address: the place stays empty
    if (_nextPicture >= _pictures.size()) return;
    std::shared_ptr<Loader> picture = _pictures[_nextPicture++];
    Loader* raw = picture.get();
    _pictureDone = picture->on(
        Loader::COMPLETE,
        [this, raw] {
            if (auto bmp = raw->bitmapData(); bmp && bmp->width() > 0 && bmp->height() > 0) {
                raw->setScaleX(double(_geo.panelW) / bmp->width());
                raw->setScaleY(double(_geo.panelH) / bmp->height());
            } else if (auto clip = raw->movieClip();
                       clip && clip->artworkWidth() > 0 && clip->artworkHeight() > 0) {
                raw->setScaleX(_geo.panelW / clip->artworkWidth());
                raw->setScaleY(_geo.panelH / clip->artworkHeight());
            }
            loadNextPicture();
        });
    _pictureFail = picture->on(Loader::IO_ERROR, [this] { loadNextPicture(); });
    picture->load(_panels[_nextPicture - 1].file);
}

// Needs the dots already added and the scout button already placed. Four dots 23 apart make a row
// of 69, running from -34.5 to 34.5 around the centre.
void Featured::placeDots() {
    const int n = dots->numChildren();
    const double r = _geo.dotRadius, gap = _geo.dotSpacing;
    const double rowW = (n - 1) * gap;
    const double cx = _geo.panelX + _geo.panelW / 2.0;
    // Over the foot of the panel, clear of the scout button where it reaches into the panel.
    const double buttonTop = btnCapture->y();
    // The higher of the two limits wins. With a margin of 48 and a panel 1200 high the button's
    // top is about 13.6 above the panel's foot, so the dots sit 21.7 above the button and not
    // above the foot.
    const double cy = std::min(_geo.panelY + _geo.panelH - (DOTS_INSET + 1.5) * r,
                               buttonTop - (DOTS_INSET + 1.5) * r);
    dots->graphics.clear();
    dots->graphics.beginFill(0xFFFFFF, 0.7);
    const double padX = DOTS_INSET * r + r, padY = DOTS_INSET * r;
    dots->graphics.drawRoundRect(-rowW / 2 - padX, -padY, rowW + 2 * padX, 2 * padY, 2 * padY,
                                 2 * padY);
    dots->graphics.endFill();
    dots->setPosition(cx, cy);
    for (int i = 0; i < n; ++i) dots->getChildAt(i)->setPosition(-rowW / 2 + i * gap, 0);
}

void Featured::showCurrentDot() {
    for (int i = 0; i < dots->numChildren(); ++i)
        dots->getChildAt(i)->setAlpha(i == _currentIndex ? 1.0 : 0.5);
}

// Off the stage, the lift that would end a swipe may never be heard, so the swipe is dropped here
// without choosing a panel.
void Featured::onStageChanged(Stage* stage) {
    if (!stage) {
        _upSub.reset();
        _frameSub.reset();
        _following = false;
    }
}

void Featured::onStripDown(TouchEvent& e) {
    if (_closed) return;
    Tween::killTweensOf(strip.get());
    _latestX = _previousX = e.stageX;
    _latestT = _previousT = e.timeMs;
    _following = true;
    if (InputManager* input = InputManager::instanceIfAny())
        input->startDrag(strip, Rect{-1e9, strip->y(), 2e9, 0});
    if (EventLoop* loop = EventLoop::instanceIfAny())
        _frameSub = loop->onFrame([this] { sample(); });
    // A lift anywhere on the screen ends the swipe.
    EventDispatcher* up = stage() ? static_cast<EventDispatcher*>(stage()) : this;
    _upSub = up->on(TouchEvent::TOUCH_UP, [this](Event& ev) {
        auto* t = dynamic_cast<TouchEvent*>(&ev);
        if (!t || !_following) return;
        _previousX = _latestX;
        _previousT = _latestT;
        _latestX = t->stageX;
        _latestT = t->timeMs;
        onRelease();
    });
}

void Featured::sample() {
    InputManager* input = InputManager::instanceIfAny();
    EventLoop* loop = EventLoop::instanceIfAny();
    if (!_following || !input || !loop) return;
    _previousX = _latestX;
    _previousT = _latestT;
    _latestX = input->touchPoint().x;
    _latestT = loop->now();
}

void Featured::onRelease() {
    _following = false;
    _frameSub.reset();
    // Ended from inside its own delivery: the subscription lets go after the listener returns.
    Subscription up = std::move(_upSub);
    if (InputManager* input = InputManager::instanceIfAny();
        input && input->dragTarget() == strip.get())
        input->stopDrag();
    const double v = releaseVelocity(_latestX - _previousX, _latestT - _previousT);
    const double offset = strip->x() - restingX(_currentIndex);
    _currentIndex = nextIndex(_currentIndex, int(_panels.size()), offset, v, _geo.panelW);
    showCurrentDot();
    Tween::to(strip, SLIDE_SECONDS).x(restingX(_currentIndex)).ease(Ease::strongOut);
}

void Featured::scout() {
    if (_closed || _panels.empty()) return;
    _closed = true;
    visible = false;
    const WebApi::Panel panel = _panels[size_t(_currentIndex)];
    _model.track(PAGE, "-1", TrackingActions::SELECT_FEATURED_SCOUT);
    _model.companyString = panel.company;
    _model.setHex(panel.hex);
    _model.setMakeupArea(panel.makeupArea);
    _model.currentMakeup = panel.current;
    _model.assetType = static_cast<AssetType>(panel.types);
    // A listener may let the landing go as it hears the scout; it then sends nothing more.
    std::weak_ptr<Node> self = weak_from_this();
    dispatch(SCOUT);
    if (!self.expired()) dispatch(CLOSE);
}

void Featured::skip() {
    if (_closed) return;
    _closed = true;
    visible = false;
    _model.track(PAGE, "-1", TrackingActions::SELECT_FEATURED_SKIP);
    std::weak_ptr<Node> self = weak_from_this();
    dispatch(SKIP);
    if (!self.expired()) dispatch(CLOSE);
}

void Featured::unload() { skip(); }

} // namespace veluna
