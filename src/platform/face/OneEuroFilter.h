#pragma once
// One-Euro low-pass filter for one coordinate: the cut-off rises with the signal's speed, so a
// still value is smoothed hard (jitter removed) while a moving one follows with little lag.
// Input: a value and the seconds since the previous one; output: the filtered value, same unit.

namespace veluna {

class OneEuroFilter {
public:
    // minCutoff in Hz (smoothing of a still signal), beta in 1/unit (how fast the cut-off rises
    // with speed), derivativeCutoff in Hz (smoothing of the speed estimate).
    OneEuroFilter(double minCutoff, double beta, double derivativeCutoff = 1.0)
        : _minCutoff(minCutoff), _beta(beta), _derivativeCutoff(derivativeCutoff) {}

    double filter(double value, double dtSeconds);
    // The next value passes unfiltered and restarts the speed estimate.
    void reset() { _primed = false; }

private:
    double _minCutoff;
    double _beta;
    double _derivativeCutoff;
    bool _primed = false;
    double _value = 0.0;
    double _speed = 0.0;
};

} // namespace veluna
