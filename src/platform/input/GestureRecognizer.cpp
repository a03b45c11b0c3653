#include "platform/input/GestureRecognizer.h"

#include <cmath>

namespace veluna {

GestureThresholds GestureThresholds::forDpi(double dpi) {
    GestureThresholds t;
    // Written as a negation so that NaN, like zero and negative values, keeps the defaults.
    if (!(dpi > 0.0)) return t;
    t.tapSlop = TAP_SLOP_INCHES * dpi;
    t.doubleTapSlop = DOUBLE_TAP_SLOP_INCHES * dpi;
    t.swipeMinDistance = SWIPE_MIN_INCHES * dpi;
    return t;
}

void GestureRecognizer::down(const Point& p, double timeMs) {
    _pressed = true;
    _moved = false;
    _downPoint = p;
    _downTime = timeMs;
    _secondPressInWindow = _pendingTap && timeMs - _tapTime <= _t.doubleTapMs &&
                           Point::distance(p, _tapPoint) <= _t.doubleTapSlop;
    if (!_secondPressInWindow) _pendingTap = false;
}

void GestureRecognizer::move(const Point& p, double) {
    if (_pressed && Point::distance(p, _downPoint) > _t.tapSlop) _moved = true;
}

GestureRecognizer::Result GestureRecognizer::up(const Point& p, double timeMs, const void* tapKey) {
    Result r;
    if (!_pressed) return r;
    move(p, timeMs);
    _pressed = false;

    double dx = p.x - _downPoint.x;
    double dy = p.y - _downPoint.y;
    if (std::abs(dx) >= _t.swipeMinDistance && timeMs - _downTime <= _t.swipeMaxMs &&
        std::abs(dy) <= std::abs(dx) * _t.swipeMaxSlope)
        r.swipe = dx < 0 ? -1 : 1;

    r.tap = !_moved && tapKey != nullptr;
    if (!r.tap) {
        _pendingTap = false;
        return r;
    }
    if (_secondPressInWindow && tapKey == _tapKey) {
        r.doubleTap = true;
        // A third tap starts a new pair.
        _pendingTap = false;
    } else {
        _pendingTap = true;
        _tapKey = tapKey;
        _tapPoint = p;
        _tapTime = timeMs;
    }
    _secondPressInWindow = false;
    return r;
}

void GestureRecognizer::cancel() {
    _pressed = false;
    _pendingTap = false;
    _secondPressInWindow = false;
}

} // namespace veluna
