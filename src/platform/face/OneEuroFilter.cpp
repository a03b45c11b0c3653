/*
 * Smooths a value by moving the stored one part of the way toward each sample, a part that grows
 * with a separately smoothed speed.
 */
#include "platform/face/OneEuroFilter.h"

#include <cmath>
#include <numbers>

namespace veluna {

namespace {

// Share of the gap closed in one sample: 1 Hz and 0.1 s give tau 0.159 and a factor of about
// 0.386.
double smoothingFactor(double cutoff, double dt) {
    const double tau = 1.0 / (2.0 * std::numbers::pi * cutoff);
    return 1.0 / (1.0 + tau / dt);
}

} // namespace

double OneEuroFilter::filter(double value, double dtSeconds) {
    if (!_primed || !(dtSeconds > 0.0)) {
        // A first value, or a non-advancing clock, carries no speed information.
        if (!_primed) _speed = 0.0;
        _primed = true;
        _value = value;
        return value;
    }
    // Measured from the last filtered value, so it must come before _value is updated.
    const double rawSpeed = (value - _value) / dtSeconds;
    _speed += smoothingFactor(_derivativeCutoff, dtSeconds) * (rawSpeed - _speed);
    const double cutoff = _minCutoff + _beta * std::fabs(_speed);
    _value += smoothingFactor(cutoff, dtSeconds) * (value - _value);
    return _value;
}

} // namespace veluna
