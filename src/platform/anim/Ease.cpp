/*
 * Builds the polynomial curves from one power helper: an out-curve is the in-curve mirrored, and
 * an in-out curve joins half-size copies of both.
 */
#include "platform/anim/Ease.h"

namespace veluna {

namespace {
double power(double t, int n) {
    double r = 1.0;
    for (int i = 0; i < n; ++i) r *= t;
    return r;
}
// u = 1 - t is exact in binary for the endpoints, so out-curves land on 0 and 1 exactly.
double in(double t, int n) { return power(t, n); }
double out(double t, int n) { return 1.0 - power(1.0 - t, n); }
// For n = 3, t = 0.25 gives 0.5^3 / 2 = 0.0625 and t = 0.75 gives 0.5 + 0.875 / 2 = 0.9375. The
// halves meet at 0.5.
double inOut(double t, int n) {
    return t < 0.5 ? in(2.0 * t, n) / 2.0 : 0.5 + out(2.0 * t - 1.0, n) / 2.0;
}
} // namespace

double Ease::linear(double t) { return t; }
double Ease::quadIn(double t) { return in(t, 2); }
double Ease::quadOut(double t) { return out(t, 2); }
double Ease::quadInOut(double t) { return inOut(t, 2); }
double Ease::cubicIn(double t) { return in(t, 3); }
double Ease::cubicOut(double t) { return out(t, 3); }
double Ease::cubicInOut(double t) { return inOut(t, 3); }
double Ease::strongIn(double t) { return in(t, 5); }
double Ease::strongOut(double t) { return out(t, 5); }
double Ease::strongInOut(double t) { return inOut(t, 5); }

} // namespace veluna
