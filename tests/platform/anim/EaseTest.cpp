/*
 * Checks the easing curves as plain functions from progress to eased progress, both running from 0
 * to 1. A table drives the checks of end points, midpoint and direction, and a second test covers
 * the symmetry of the in-out curves.
 */
#include <gtest/gtest.h>

#include "platform/anim/Ease.h"

using namespace veluna;

namespace {
struct Curve {
    const char* name;
    Ease::Function f;
    // Expected value at t = 0.5. The in curves give powers of one half, such as 0.5 cubed = 0.125,
    // and the out curves give one minus that.
    double atHalf;
};
const Curve CURVES[] = {
    {"linear", Ease::linear, 0.5},
    {"quadIn", Ease::quadIn, 0.25},
    {"quadOut", Ease::quadOut, 0.75},
    {"quadInOut", Ease::quadInOut, 0.5},
    {"cubicIn", Ease::cubicIn, 0.125},
    {"cubicOut", Ease::cubicOut, 0.875},
    {"cubicInOut", Ease::cubicInOut, 0.5},
    {"strongIn", Ease::strongIn, 1.0 / 32.0},
    {"strongOut", Ease::strongOut, 1.0 - 1.0 / 32.0},
    {"strongInOut", Ease::strongInOut, 0.5},
};
} // namespace

TEST(Ease, EveryCurveStartsAtZeroEndsExactlyAtOneAndNeverGoesBack) {
    for (const auto& c : CURVES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.f(0.0), 0.0);
        EXPECT_EQ(c.f(1.0), 1.0);
        EXPECT_DOUBLE_EQ(c.f(0.5), c.atHalf);
        double previous = 0.0;
        for (int i = 1; i <= 100; ++i) {
            // Equal neighbours pass, so a curve may be flat between samples but may not dip.
            double v = c.f(i / 100.0);
            EXPECT_GE(v, previous) << "at " << i;
            previous = v;
        }
    }
}

TEST(Ease, InOutCurvesAreSymmetricAboutTheMiddle) {
    for (auto f : {Ease::quadInOut, Ease::cubicInOut, Ease::strongInOut}) {
        // Each t is paired with its mirror image, 0.1 with 0.9 for example, and the two results
        // must add up to 1.
        for (double t : {0.1, 0.25, 0.4}) EXPECT_NEAR(f(t) + f(1.0 - t), 1.0, 1e-12);
    }
}
