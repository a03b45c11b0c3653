#pragma once
// The motion of a touch-scrolled list along one axis, as a pure state machine on time steps.
// Position s is how far the content is scrolled: 0 shows its start, `maxScroll()` its end; values
// outside are overscroll. Finger positions are along the same axis in pixels, times loop ms.
//
//   Idle --press/drag past slop--> Dragging --release--> Flinging (momentum) or Returning
//   (spring-back when released in overscroll) or Idle; Flinging that runs past an end brakes hard
//   and returns. scrollTo animates (Animating) or jumps. A press stops any motion.

#include <deque>

namespace veluna {

class ScrollPhysics {
public:
    enum class Phase { Idle, Dragging, Flinging, Returning, Animating };

    // Tuning, per frame of 1/30 s where a rate is concerned (the decay is scaled to the real step).
    static constexpr double FRAME_MS = 1000.0 / 30.0;
    // Momentum kept per frame while inside the content.
    static constexpr double FRICTION = 0.95;
    // Momentum kept per frame while flinging in overscroll.
    static constexpr double OVERSCROLL_FRICTION = 0.5;
    // Overscroll resistance: a finger pulling o pixels past an end moves the content
    // L (1 - 1 / (o k / L + 1)) pixels (k this constant, L the viewport length): about k o at
    // first, never more than L.
    static constexpr double OVERSCROLL_RESISTANCE = 0.55;
    // Velocity is measured over the finger samples of this last stretch before the release.
    static constexpr double VELOCITY_WINDOW_MS = 100.0;
    // Releases slower than this (pixels per ms) do not fling; flings end below STOP_VELOCITY.
    static constexpr double MIN_FLING_VELOCITY = 0.05;
    static constexpr double STOP_VELOCITY = 0.01;
    // Farthest a fling runs past an end, as a fraction of the viewport length.
    static constexpr double MAX_FLING_OVERSCROLL = 0.25;
    // Duration of the eased (cubic out) return from overscroll.
    static constexpr double SPRING_BACK_MS = 400.0;

    // `slop`: finger travel before a press starts dragging.
    explicit ScrollPhysics(double slop = 0.0) : _slop(slop) {}

    // Scrollable length (content length minus viewport length, at least 0) and viewport length.
    void setRange(double contentLength, double viewportLength);
    void setSlop(double slop) { _slop = slop; }
    double maxScroll() const { return _max; }

    // Returns whether the press stopped a motion in progress.
    bool press(double finger, double timeMs);
    void drag(double finger, double timeMs);
    void release(double timeMs);
    // Advances the motion to `timeMs`.
    void tick(double timeMs);
    // Animates to `target` (clamped to the content) over `durationMs` with a cubic ease-out;
    // a duration of 0 jumps there at once.
    void scrollTo(double target, double durationMs, double timeMs);
    // Stops where it is (an overscroll stays until the next release or tick of a return).
    void stop();

    double position() const { return _s; }
    Phase phase() const { return _phase; }
    // Pixels per ms in scroll direction (positive: toward the end).
    double velocity() const { return _v; }
    bool pressed() const { return _pressed; }
    // The current (or last) press moved the content.
    bool dragged() const { return _dragged; }
    bool moving() const { return _phase != Phase::Idle; }

private:
    double rubber(double overscroll) const;
    double fromFinger(double finger) const;
    void startReturn(double timeMs);

    double _slop;
    double _max = 0.0;
    double _viewport = 0.0;
    double _s = 0.0;
    double _v = 0.0;
    Phase _phase = Phase::Idle;
    bool _pressed = false;
    bool _dragged = false;
    double _pressFinger = 0.0;
    // While dragging: the finger and scroll position at which the drag was anchored.
    double _anchorFinger = 0.0;
    double _anchorS = 0.0;
    struct Sample {
        double t;
        double finger;
    };
    std::deque<Sample> _samples;
    double _lastTick = 0.0;
    // Returning / Animating: from, to, start time, duration.
    double _from = 0.0, _to = 0.0, _start = 0.0, _duration = 0.0;
};

} // namespace veluna
