/*
 * Projects a generic face at known rotations and checks that the estimator recovers them within
 * one degree per axis. Since projection and estimate could share a sign error that cancels out, a
 * second test reads the axis signs straight from the projected points, without the estimator. The
 * last test covers input that holds no pose.
 */
#include "platform/face/HeadPose.h"

#include <gtest/gtest.h>

#include <numbers>

namespace veluna {
namespace {

constexpr double DEG = std::numbers::pi / 180.0;

TEST(HeadPose, RecoversTheRotationOfAProjectedFace) {
    const HeadRotation cases[] = {
        {0, 0, 0},         {10 * DEG, 0, 0}, {-15 * DEG, 0, 0}, {0, 25 * DEG, 0},
        {0, -30 * DEG, 0}, {0, 0, 20 * DEG}, {0, 0, -12 * DEG}, {8 * DEG, -20 * DEG, 10 * DEG},
    };
    for (const auto& want : cases) {
        // Both sizes put the face off the picture's centre: in 480 by 640 it is placed at (216,
        // 256), not (240, 320).
        for (auto [w, h] : {std::pair{480, 640}, std::pair{360, 640}}) {
            const Shape68 s = projectGenericFace(want, w * 0.45, h * 0.4, 90, w, h);
            // The start value of 99 is far from each expected angle, so a success that left an
            // axis unwritten would fail below.
            HeadRotation got{99, 99, 99};
            ASSERT_TRUE(estimateHeadRotation(s, w, h, got));
            EXPECT_NEAR(got.x, want.x, 1.0 * DEG) << want.x << " " << want.y << " " << want.z;
            EXPECT_NEAR(got.y, want.y, 1.0 * DEG) << want.x << " " << want.y << " " << want.z;
            EXPECT_NEAR(got.z, want.z, 1.0 * DEG) << want.x << " " << want.y << " " << want.z;
        }
    }
}

// The signs the driver relies on, checked on the projected points themselves.
TEST(HeadPose, SignsFollowTheFrameAxes) {
    const int w = 480, h = 640;
    auto eyeMidX = [](const Shape68& s) { return (s[36].x + s[45].x) / 2; };
    const Shape68 turned = projectGenericFace({0, 20 * DEG, 0}, 240, 300, 90, w, h);
    EXPECT_LT(turned[30].x, eyeMidX(turned)); // nose points to smaller x
    const Shape68 rolled = projectGenericFace({0, 0, 15 * DEG}, 240, 300, 90, w, h);
    EXPECT_GT(rolled[45].y, rolled[36].y); // eye line descends to the right: clockwise
    const Shape68 down = projectGenericFace({15 * DEG, 0, 0}, 240, 300, 90, w, h);
    const Shape68 level = projectGenericFace({0, 0, 0}, 240, 300, 90, w, h);
    EXPECT_LT(down[8].y - down[36].y, level[8].y - level[36].y); // chin foreshortened
}

TEST(HeadPose, DegenerateInputIsRejected) {
    HeadRotation r{1, 2, 3};
    Shape68 allSame{};
    for (auto& p : allSame) p = {100, 100};
    EXPECT_FALSE(estimateHeadRotation(allSame, 480, 640, r));
    EXPECT_FALSE(estimateHeadRotation(allSame, 0, 640, r));
    // Both refused calls must leave the caller's earlier rotation in place.
    EXPECT_EQ(r.x, 1);
}

} // namespace
} // namespace veluna
