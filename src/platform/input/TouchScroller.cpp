#include "platform/input/TouchScroller.h"

#include <algorithm>
#include <cmath>

#include "platform/core/EventLoop.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

// Both axes start dragging at the recognizer's tap slop, so in an unscaled container a primary
// touch that begins to scroll can no longer be a tap.
TouchScroller::TouchScroller(InputManager& input, std::shared_ptr<Node> container,
                             std::shared_ptr<Node> content, Rect viewport, Rect contentExtent,
                             Options options)
    : _input(input), _loop(&EventLoop::instance()), _container(std::move(container)),
      _content(std::move(content)), _viewport(viewport), _extent(contentExtent), _options(options),
      _x(input.thresholds().tapSlop), _y(input.thresholds().tapSlop) {
    _lastTick = _loop->now();
    updateRanges();
    if (_content && _options.clip) {
        _clip = make<Shape>();
        _clip->graphics.beginFill(0xFFFFFF);
        _clip->graphics.drawRect(_viewport.x, _viewport.y, _viewport.width, _viewport.height);
        _clip->graphics.endFill();
        _content->setMask(_clip);
    }
    if (_container) {
        _indicator = make<Shape>();
        _indicator->name = "scrollIndicator";
        // Keeps the bar from taking touches meant for the content beneath it.
        _indicator->mouseEnabled = false;
        _indicator->setAlpha(0.0);
        _container->addChild(_indicator);
        _downSub = _container->on(TouchEvent::TOUCH_DOWN, [this](Event& e) { onDown(e); });
    }
    // Moves come from raw samples rather than node events, so a drag goes on when the finger
    // leaves the container.
    _sampleSub = _input.onSample([this](const InputManager::Sample& s) { onSample(s); });
    _frameSub = _loop->onFrame([this] { tick(); });
    sync();
}

TouchScroller::~TouchScroller() { detach(); }

void TouchScroller::detach() {
    // Makes a second call harmless; the destructor calls this again after an explicit detach.
    if (!_attached) return;
    _attached = false;
    // The callbacks capture `this`, so they must be gone before the object is.
    _downSub.reset();
    _sampleSub.reset();
    _frameSub.reset();
    _pressed = false;
    if (_indicator) _indicator->removeFromParent();
    // A mask that someone else has set in the meantime is left in place.
    if (_content && _clip && _content->mask() == _clip) _content->setMask(nullptr);
}

void TouchScroller::updateRanges() {
    // A disabled axis gets content length 0, so its maximum scroll is 0.
    _x.setRange(_options.horizontal ? _extent.width : 0.0, _viewport.width);
    _y.setRange(_options.vertical ? _extent.height : 0.0, _viewport.height);
}

void TouchScroller::setViewport(const Rect& viewport) {
    _viewport = viewport;
    updateRanges();
    if (_clip) {
        _clip->graphics.clear();
        _clip->graphics.beginFill(0xFFFFFF);
        _clip->graphics.drawRect(_viewport.x, _viewport.y, _viewport.width, _viewport.height);
        _clip->graphics.endFill();
    }
    sync();
}

void TouchScroller::setContentExtent(const Rect& extent) {
    _extent = extent;
    updateRanges();
    sync();
}

double TouchScroller::fingerAlong(const Point& stagePoint, bool horizontal) const {
    // In the container's space a drag keeps pace with the finger under scaling: at scale 2, 10
    // stage pixels are 5 units of scroll.
    Point local = _container ? _container->globalToLocal(stagePoint) : stagePoint;
    return horizontal ? local.x : local.y;
}

void TouchScroller::onDown(Event& e) {
    auto* touch = dynamic_cast<TouchEvent*>(&e);
    // While one finger holds the list, presses by others are ignored.
    if (!touch || _pressed || !_attached) return;
    _pressed = true;
    _touchId = touch->touchPointID;
    Point p = touch->stagePoint();
    if (_options.horizontal) _x.press(fingerAlong(p, true), touch->timeMs);
    if (_options.vertical) _y.press(fingerAlong(p, false), touch->timeMs);
    // If the press halted a motion, this sends SCROLL_END.
    sync();
}

void TouchScroller::onSample(const InputManager::Sample& s) {
    if (!_pressed || s.id != _touchId) return;
    if (s.phase == TouchPhase::Move) {
        if (_options.horizontal) _x.drag(fingerAlong(s.point, true), s.timeMs);
        if (_options.vertical) _y.drag(fingerAlong(s.point, false), s.timeMs);
    } else if (s.phase == TouchPhase::Up || s.phase == TouchPhase::Leave) {
        _pressed = false;
        if (_options.horizontal) {
            _x.drag(fingerAlong(s.point, true), s.timeMs);
            _x.release(s.timeMs);
        }
        if (_options.vertical) {
            _y.drag(fingerAlong(s.point, false), s.timeMs);
            _y.release(s.timeMs);
        }
    } else {
        return;
    }
    sync();
}

void TouchScroller::scrollTo(double x, double y, double seconds) {
    double now = _loop->now();
    // Negative durations become 0, which jumps at once. The targets are scroll positions, 0 being
    // the start of the content, not coordinates of the content node.
    double ms = std::max(0.0, seconds) * 1000.0;
    if (_options.horizontal) _x.scrollTo(x, ms, now);
    if (_options.vertical) _y.scrollTo(y, ms, now);
    sync();
}

bool TouchScroller::wasDragged() const {
    return (_options.horizontal && _x.dragged()) || (_options.vertical && _y.dragged());
}

void TouchScroller::tick() {
    double now = _loop->now();
    double dt = std::max(0.0, now - _lastTick);
    _lastTick = now;
    _x.tick(now);
    _y.tick(now);
    // Runs before the fade below, which depends on whether scrolling is still under way.
    sync();
    if (_indicator) {
        double target = _scrolling ? 1.0 : 0.0;
        double a = _indicator->alpha();
        // Alpha moves by a share of the fade time and stops exactly at its target; a change of
        // direction continues from the current value.
        if (a < target) a = std::min(target, a + dt / INDICATOR_FADE_IN_MS);
        if (a > target) a = std::max(target, a - dt / INDICATOR_FADE_OUT_MS);
        _indicator->setAlpha(a);
    }
}

void TouchScroller::sync() {
    if (!_attached) return;
    bool moving = _x.moving() || _y.moving();
    bool changed = false;
    if (_content) {
        // With the viewport at x = 10, an extent starting at 0 and position 50, the content goes
        // to -40. A disabled axis keeps the coordinate the content already has.
        double cx = _options.horizontal ? _viewport.x - _extent.x - _x.position() : _content->x();
        double cy = _options.vertical ? _viewport.y - _extent.y - _y.position() : _content->y();
        // Compared with where the content really is, so a move made by other code on a scrolling
        // axis is also put right and reported.
        changed = cx != _content->x() || cy != _content->y();
        _content->setPosition(cx, cy);
    } else {
        changed = _x.position() != _lastX || _y.position() != _lastY;
    }
    _lastX = _x.position();
    _lastY = _y.position();
    // The order is start, update, end. A jump changes the position without leaving anything
    // moving, so it sends all three in this one call. The flag is set before dispatching so that a
    // listener that scrolls again does not cause a second start.
    if (!_scrolling && (moving || changed)) {
        _scrolling = true;
        dispatch(SCROLL_START);
    }
    if (changed) {
        drawIndicator();
        dispatch(SCROLL_UPDATE);
    }
    if (_scrolling && !moving) {
        _scrolling = false;
        dispatch(SCROLL_END);
    }
}

void TouchScroller::drawIndicator() {
    if (!_indicator) return;
    auto& g = _indicator->graphics;
    g.clear();
    // There is a single bar; when both axes scroll it shows the vertical one.
    bool horizontal = _options.horizontal && !_options.vertical;
    const ScrollPhysics& axis = horizontal ? _x : _y;
    double viewLen = horizontal ? _viewport.width : _viewport.height;
    double contentLen = horizontal ? _extent.width : _extent.height;
    // With nothing to scroll the bar stays cleared, and the divisions below never meet a zero.
    if (axis.maxScroll() <= 0.0 || contentLen <= 0.0 || viewLen <= 0.0) return;
    double dpi = _input.dpi();
    double thickness = std::max(2.0, std::round(INDICATOR_THICKNESS_INCHES * dpi));
    // The minimum length may not exceed the viewport itself, or the travel below would turn
    // negative.
    double minLen = std::min(viewLen, std::max(thickness, INDICATOR_MIN_LENGTH_INCHES * dpi));
    double s = axis.position();
    double over = s < 0.0 ? -s : std::max(0.0, s - axis.maxScroll());
    // A viewport of 400 over content of 1600 gives a length of 100. An overscroll of 40 shrinks it
    // to 60, but not below the minimum.
    double len = std::max(minLen, viewLen * viewLen / contentLen - over);
    // With that length of 100 the bar has 300 to travel: position 600 of 1200 puts it at 150.
    // Clamping pins it to its end during overscroll.
    double along = (viewLen - len) * std::clamp(s / axis.maxScroll(), 0.0, 1.0);
    bool end = _options.indicatorSide == IndicatorSide::End;
    g.beginFill(INDICATOR_COLOR, INDICATOR_OPACITY);
    if (horizontal) {
        double y = end ? _viewport.bottom() - thickness - INDICATOR_MARGIN
                       : _viewport.y + INDICATOR_MARGIN;
        g.drawRoundRect(_viewport.x + along, y, len, thickness, thickness, thickness);
    } else {
        double x =
            end ? _viewport.right() - thickness - INDICATOR_MARGIN : _viewport.x + INDICATOR_MARGIN;
        g.drawRoundRect(x, _viewport.y + along, thickness, len, thickness, thickness);
    }
    g.endFill();
}

} // namespace veluna
