/*
 * Feeds number sequences at 30 samples a second into the filter and checks both sides of its
 * trade-off: noise on a still value is damped, while a larger beta cuts the lag behind a moving
 * one. The filter keeps state between calls, so each test starts with a new one.
 */
#include "platform/face/OneEuroFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace veluna {
namespace {

constexpr double DT = 1.0 / 30.0;

TEST(OneEuroFilter, FirstValuePassesAndStillValueStays) {
    OneEuroFilter f(1.0, 0.1);
    EXPECT_EQ(f.filter(42.0, DT), 42.0);
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(f.filter(42.0, DT), 42.0);
}

TEST(OneEuroFilter, DampsNoiseOnAStillValue) {
    OneEuroFilter f(1.0, 0.1);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    double sumIn = 0, sumOut = 0;
    for (int i = 0; i < 300; ++i) {
        const double n = noise(rng);
        const double out = f.filter(n, DT);
        // The first second is left out so that the filter's start does not count.
        if (i >= 30) {
            sumIn += n * n;
            sumOut += out * out;
        }
    }
    EXPECT_LT(std::sqrt(sumOut), 0.5 * std::sqrt(sumIn));
}

// A larger beta follows a ramp more closely.
TEST(OneEuroFilter, SpeedRaisesTheCutoff) {
    auto lagAfterRamp = [](double beta) {
        OneEuroFilter f(1.0, beta);
        double out = 0;
        for (int i = 0; i < 60; ++i) out = f.filter(3.0 * i, DT);
        // The last input is 3 * 59 = 177; what the output lacks is the lag.
        return 3.0 * 59 - out;
    };
    EXPECT_LT(lagAfterRamp(1.0), 0.5 * lagAfterRamp(0.0));
    EXPECT_GT(lagAfterRamp(1.0), 0.0);
}

TEST(OneEuroFilter, NonAdvancingTimeAndResetPassTheValue) {
    OneEuroFilter f(1.0, 0.1);
    f.filter(0.0, DT);
    EXPECT_EQ(f.filter(10.0, 0.0), 10.0);
    EXPECT_EQ(f.filter(5.0, -1.0), 5.0);
    f.reset();
    EXPECT_EQ(f.filter(-3.0, DT), -3.0);
}

} // namespace
} // namespace veluna
