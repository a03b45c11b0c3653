#pragma once
// Motion smoothing of the accessories: each placement value (x, y, rotation, scale, the neck
// drop) goes through a short history whose weighted mean is shown instead of the raw value, so
// that the artwork does not jitter with the landmarks.

#include <cstddef>
#include <deque>

namespace veluna {

// The samples of one smoothed value, oldest first. A history starts holding one sample of value 0,
// so that a new accessory eases in from the origin (positions snap past it, see smooth()).
class SmoothingHistory {
public:
    SmoothingHistory() : _samples{0.0} {}
    const std::deque<double>& samples() const { return _samples; }
    std::deque<double>& samples() { return _samples; }

private:
    std::deque<double> _samples;
};

// Appends `v` (dropping the oldest sample once `capacity` are held) and returns the weighted mean
// of the history: the newest sample weighs 1, each older one 0.9 times the next, and the plain
// mean of the samples counts as one more, oldest sample. With `snap`, a full history whose mean
// lies more than `threshold` from `v` gives `v` itself, so that a real jump is not dragged out.
double smooth(double v, SmoothingHistory& history, size_t capacity, double threshold = 10.0,
              bool snap = false);

// The capacities and snapping of the histories the accessories keep.
struct SmoothingSettings {
    static constexpr size_t POSITION_CAPACITY = 2;
    static constexpr double POSITION_SNAP = 20.0;
    static constexpr size_t ROTATION_CAPACITY = 20;
    static constexpr size_t SCALE_CAPACITY = 60;
    static constexpr size_t DROP_CAPACITY = 20;
};

} // namespace veluna
