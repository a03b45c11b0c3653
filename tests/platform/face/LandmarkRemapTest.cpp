/*
 * Checks the conversion of a 68-point predictor shape into the landmark layout, in which the same
 * index can mean another point. One test compares chosen outputs with weighted sums of input
 * points. The mirror and scale tests then cover every output index through properties that need no
 * expected coordinates, and the last test checks by position the points that the table leaves out.
 */
#include "platform/face/LandmarkRemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <set>
#include <utility>

#include "support/IbugFixture.h"

namespace veluna {
namespace {

// Weights may be negative or above 1, which places the result outside the points it is built from.
// Those for index 39 are .467 + 1.475 - .942 = 1, so the sum still moves along with the face.
PointF weighted(const Shape68& s, std::initializer_list<std::pair<double, int>> terms) {
    PointF r;
    for (auto [w, i] : terms) {
        r.x += w * s[i].x;
        r.y += w * s[i].y;
    }
    return r;
}

TEST(LandmarkRemap, TakesTableIndicesFromTheirPredictorPoints) {
    const Shape68 in = test::frontalIbugShape();
    const Shape68 out = remapIbugToLandmarks(in);
    struct Case {
        int index;
        std::initializer_list<std::pair<double, int>> from;
    };
    // Each row gives an output index, then pairs of weight and input index: row 1 expects out[1] =
    // .72 * in[1] + .28 * in[2]. Its mirror partner, row 13, uses the same weights on inputs 15
    // and 14.
    const Case cases[] = {
        {0, {{1, 0}}},
        {7, {{1, 8}}},
        {14, {{1, 16}}},
        {1, {{.72, 1}, {.28, 2}}},
        {3, {{.42, 3}, {.58, 4}}},
        {11, {{.58, 12}, {.42, 13}}},
        {13, {{.28, 14}, {.72, 15}}},
        {15, {{1, 26}}},
        {18, {{1, 22}}},
        {21, {{1, 17}}},
        {24, {{1, 21}}},
        {27, {{1, 36}}},
        {28, {{.5, 37}, {.5, 38}}},
        {29, {{1, 39}}},
        {32, {{1, 45}}},
        {33, {{.5, 43}, {.5, 44}}},
        {34, {{1, 42}}},
        {40, {{1, 31}}},
        {42, {{1, 35}}},
        {39, {{.467, 30}, {1.475, 31}, {-.942, 33}}},
        {48, {{1, 48}}},
        {51, {{1, 51}}},
        {57, {{1, 57}}},
        {60, {{.3, 60}, {.7, 67}}},
        {61, {{1, 66}}},
        {62, {{.3, 64}, {.7, 65}}},
        {63, {{.3, 64}, {.7, 63}}},
        {64, {{1, 62}}},
        {65, {{.3, 60}, {.7, 61}}},
        {67, {{1, 30}}},
    };
    for (const auto& c : cases) {
        const PointF want = weighted(in, c.from);
        EXPECT_NEAR(out[c.index].x, want.x, 1e-9) << "index " << c.index;
        EXPECT_NEAR(out[c.index].y, want.y, 1e-9) << "index " << c.index;
    }
}

TEST(LandmarkRemap, MirrorIndicesArePairings) {
    for (const auto* table : {&ibugMirrorIndex(), &landmarkMirrorIndex()}) {
        std::set<int> seen;
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            // Going to the partner and back must return to the start. A point on the face's
            // midline may be its own partner.
            EXPECT_EQ((*table)[(*table)[i]], i);
            seen.insert((*table)[i]);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(LANDMARK_COUNT));
    }
}

TEST(LandmarkRemap, MirroredInputGivesMirroredOutput) {
    const Shape68 in = test::frontalIbugShape();
    // The mirror line is at x = 256, half this value, because x becomes 512 - x: a point at 200
    // lands on 312.
    const double axis = 512.0;
    Shape68 mirroredIn;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        // Flipping x alone would leave the left side's indices on the right side. Each index
        // therefore takes its partner's flipped position, which makes the result a properly
        // numbered face again.
        const PointF p = in[ibugMirrorIndex()[i]];
        mirroredIn[i] = {axis - p.x, p.y};
    }
    const Shape68 out = remapIbugToLandmarks(in);
    const Shape68 mirroredOut = remapIbugToLandmarks(mirroredIn);
    for (int j = 0; j < LANDMARK_COUNT; ++j) {
        // The output has its own numbering, so partners come from the landmark table here, not
        // from the predictor's table used for the input.
        const PointF p = out[landmarkMirrorIndex()[j]];
        EXPECT_NEAR(mirroredOut[j].x, axis - p.x, 1e-9) << "index " << j;
        EXPECT_NEAR(mirroredOut[j].y, p.y, 1e-9) << "index " << j;
    }
}

TEST(LandmarkRemap, CommutesWithScaleAndShift) {
    const Shape68 in = test::frontalIbugShape();
    Shape68 moved;
    // The shift comes through unchanged only if the weights behind an output add up to 1. With a
    // sum of 0.9, the -40 would arrive as -36.
    for (int i = 0; i < LANDMARK_COUNT; ++i) moved[i] = {2.5 * in[i].x - 40, 2.5 * in[i].y + 17};
    const Shape68 a = remapIbugToLandmarks(in);
    const Shape68 b = remapIbugToLandmarks(moved);
    for (int j = 0; j < LANDMARK_COUNT; ++j) {
        EXPECT_NEAR(b[j].x, 2.5 * a[j].x - 40, 1e-9) << "index " << j;
        EXPECT_NEAR(b[j].y, 2.5 * a[j].y + 17, 1e-9) << "index " << j;
    }
}

// The indices the table leaves free still hold points where the layout says they are.
TEST(LandmarkRemap, FreeIndicesHoldSensiblePoints) {
    // The checks below compare plain x and y, so they hold only for an upright face seen from the
    // front. y grows downwards: a larger y is lower.
    const Shape68 o = remapIbugToLandmarks(test::frontalIbugShape());
    // Brow lower edges lie below the upper edge and above the eye tops.
    struct Below {
        int lower, upper, eyeTop;
    };
    for (auto [lower, upper, eyeTop] :
         {Below{19, 17, 33}, Below{20, 16, 33}, Below{25, 23, 28}, Below{26, 22, 28}}) {
        EXPECT_GT(o[lower].y, o[upper].y) << lower;
        EXPECT_LT(o[lower].y, o[eyeTop].y) << lower;
    }
    // Eyes: the bottom lies below the top, the centre between the corners.
    for (auto [top, bottom, centre, a, b] :
         {std::array{28, 30, 31, 27, 29}, std::array{33, 35, 36, 34, 32}}) {
        EXPECT_GT(o[bottom].y, o[top].y);
        // a is the corner with the smaller x in both eyes, which is why the second eye lists 34
        // before 32.
        EXPECT_GT(o[centre].x, o[a].x);
        EXPECT_LT(o[centre].x, o[b].x);
        EXPECT_GT(o[centre].y, o[top].y);
        EXPECT_LT(o[centre].y, o[bottom].y);
    }
    // Nose: the sides outside the nostril bottoms, the tip above the base, the top below the brows.
    EXPECT_LT(o[39].x, o[40].x);
    EXPECT_GT(o[43].x, o[42].x);
    EXPECT_LT(o[67].y, o[41].y);
    EXPECT_GT(o[37].y, o[24].y);
    // The mouth centre lies inside the lips, the opening between the lip lines.
    EXPECT_GT(o[66].y, o[51].y);
    EXPECT_LT(o[66].y, o[57].y);
    EXPECT_GT(o[61].y, o[51].y);
    EXPECT_LT(o[64].y, o[57].y);
    // Contour runs from the left end down to the chin and up to the right end.
    for (int i = 0; i < 7; ++i) EXPECT_LT(o[i].y, o[i + 1].y) << i;
    // Index 7 is the chin, taken from predictor point 8, so the direction of y turns there.
    for (int i = 7; i < 14; ++i) EXPECT_GT(o[i].y, o[i + 1].y) << i;
}

} // namespace
} // namespace veluna
