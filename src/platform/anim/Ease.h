#pragma once
// Easing curves: pure functions of normalised time t in [0, 1] that return the eased progress,
// 0 at t = 0 and exactly 1 at t = 1. "Strong" is the quintic curve.

namespace veluna {

struct Ease {
    using Function = double (*)(double);

    static double linear(double t);
    static double quadIn(double t);
    static double quadOut(double t);
    static double quadInOut(double t);
    static double cubicIn(double t);
    static double cubicOut(double t);
    static double cubicInOut(double t);
    static double strongIn(double t);
    static double strongOut(double t);
    static double strongInOut(double t);
};

} // namespace veluna
