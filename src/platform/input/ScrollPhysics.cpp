#include "platform/input/ScrollPhysics.h"

#include <algorithm>
#include <cmath>

namespace veluna {

namespace {
// Fast at first, slow at the end: half the time already covers 0.875 of the way.
double cubicOut(double t) {
    double u = 1.0 - t;
    return 1.0 - u * u * u;
}
} // namespace

void ScrollPhysics::setRange(double contentLength, double viewportLength) {
    _viewport = std::max(0.0, viewportLength);
    _max = std::max(0.0, contentLength - _viewport);
}

double ScrollPhysics::rubber(double overscroll) const {
    if (_viewport <= 0.0) return 0.0;
    // With a viewport of 400, a pull of 100 past the end shows as about 48.
    return _viewport * (1.0 - 1.0 / (overscroll * OVERSCROLL_RESISTANCE / _viewport + 1.0));
}

double ScrollPhysics::fromFinger(double finger) const {
    // Content follows the finger, so position runs against it: anchored at position 100 with the
    // finger at 300, a finger at 260 gives 140.
    double raw = _anchorS - (finger - _anchorFinger);
    // An anchor already in overscroll is undone first, so the resistance stays continuous.
    if (raw < 0.0) return -rubber(-raw);
    if (raw > _max) return _max + rubber(raw - _max);
    return raw;
}

bool ScrollPhysics::press(double finger, double timeMs) {
    bool wasMoving = moving();
    _phase = Phase::Idle;
    _v = 0.0;
    _pressed = true;
    // A press that catches a moving list counts as a drag from the start, even if the finger then
    // stays still.
    _dragged = wasMoving;
    _pressFinger = finger;
    _samples.clear();
    _samples.push_back({timeMs, finger});
    _lastTick = timeMs;
    return wasMoving;
}

void ScrollPhysics::drag(double finger, double timeMs) {
    if (!_pressed) return;
    _samples.push_back({timeMs, finger});
    while (_samples.size() > 2 && _samples.front().t < timeMs - 4 * VELOCITY_WINDOW_MS)
        _samples.pop_front();
    if (_phase != Phase::Dragging) {
        if (std::abs(finger - _pressFinger) <= _slop) return;
        _phase = Phase::Dragging;
        _dragged = true;
        _anchorFinger = finger;
        // Undo the resistance of an overscroll caught by the press, so the content does not jump.
        _anchorS = _s;
        if (_s < 0.0 || _s > _max) {
            double o = _s < 0.0 ? -_s : _s - _max;
            double k = OVERSCROLL_RESISTANCE;
            double raw = o < _viewport ? (o * _viewport) / (k * (_viewport - o)) : o / k;
            _anchorS = _s < 0.0 ? -raw : _max + raw;
        }
    }
    _s = fromFinger(finger);
}

void ScrollPhysics::release(double timeMs) {
    if (!_pressed) return;
    _pressed = false;
    double lastFinger = _samples.empty() ? _pressFinger : _samples.back().finger;
    // Repeating the last position at the release time makes a pause count: a finger that rested
    // longer than the window before lifting has speed 0 and does not fling.
    _samples.push_back({timeMs, lastFinger});
    _lastTick = timeMs;
    if (_phase != Phase::Dragging) {
        // The press halted a return halfway, so it has to be started again.
        if (_s < 0.0 || _s > _max) startReturn(timeMs);
        return;
    }
    const Sample* first = nullptr;
    for (const auto& sample : _samples) {
        if (sample.t >= timeMs - VELOCITY_WINDOW_MS) {
            first = &sample;
            break;
        }
    }
    const Sample& last = _samples.back();
    _v = 0.0;
    // A finger going from 300 to 260 in 80 ms gives +0.5, toward the end.
    if (first && last.t > first->t) _v = -(last.finger - first->finger) / (last.t - first->t);
    if (_s < 0.0 || _s > _max) {
        startReturn(timeMs);
    } else if (std::abs(_v) >= MIN_FLING_VELOCITY) {
        _phase = Phase::Flinging;
    } else {
        _v = 0.0;
        _phase = Phase::Idle;
    }
}

void ScrollPhysics::startReturn(double timeMs) {
    _v = 0.0;
    _from = _s;
    _to = std::clamp(_s, 0.0, _max);
    _start = timeMs;
    _duration = SPRING_BACK_MS;
    _phase = Phase::Returning;
}

void ScrollPhysics::tick(double timeMs) {
    double dt = timeMs - _lastTick;
    _lastTick = timeMs;
    switch (_phase) {
    case Phase::Idle:
    case Phase::Dragging: return;
    case Phase::Flinging: {
        if (dt <= 0.0) return;
        bool outside = _s < 0.0 || _s > _max;
        // The exponent makes decay independent of the tick rate: two steps of half a frame slow a
        // fling as much as one whole frame.
        _v *= std::pow(outside ? OVERSCROLL_FRICTION : FRICTION, dt / FRAME_MS);
        _s += _v * dt;
        // A fling overshoots an end by at most a quarter of the viewport.
        double limit = MAX_FLING_OVERSCROLL * _viewport;
        _s = std::clamp(_s, -limit, _max + limit);
        double over = _s < 0.0 ? -_s : _s - _max;
        bool nowOutside = over > 0.0;
        if (nowOutside && (std::abs(_v) < MIN_FLING_VELOCITY || over >= limit)) {
            startReturn(timeMs);
        } else if (!nowOutside && std::abs(_v) < STOP_VELOCITY) {
            _v = 0.0;
            _phase = Phase::Idle;
        }
        return;
    }
    case Phase::Returning:
    case Phase::Animating: {
        // Ticks land on the frame period up to rounding: a motion due at a tick ends at it.
        double p = _duration > 0.0 ? (timeMs - _start) / _duration : 1.0;
        if (timeMs - _start >= _duration - 1e-3) {
            _s = _to;
            _phase = Phase::Idle;
        } else if (p > 0.0) {
            _s = _from + (_to - _from) * cubicOut(p);
        }
        return;
    }
    }
}

void ScrollPhysics::scrollTo(double target, double durationMs, double timeMs) {
    target = std::clamp(target, 0.0, _max);
    _v = 0.0;
    _lastTick = timeMs;
    if (durationMs <= 0.0) {
        _s = target;
        _phase = Phase::Idle;
        return;
    }
    _from = _s;
    _to = target;
    _start = timeMs;
    _duration = durationMs;
    // The press flag is left alone, so a finger still down can take over: its next drag past the
    // slop anchors afresh at the current position.
    _phase = Phase::Animating;
}

void ScrollPhysics::stop() {
    _v = 0.0;
    // A drag stays in force, since the finger still holds the content.
    if (_phase != Phase::Dragging) _phase = Phase::Idle;
}

} // namespace veluna
