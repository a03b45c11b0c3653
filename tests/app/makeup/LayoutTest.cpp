// Where the texture renderers put their layers: sizes from whole-unit distances, positions on
// the anchoring landmarks, rotation with the eye line.

#include <gtest/gtest.h>

#include "app/makeup/Blush.h"
#include "app/makeup/Eyebrows.h"
#include "app/makeup/Eyeshadow.h"
#include "app/makeup/Foundation.h"

#include "FaceFixture.h"

namespace veluna {
namespace {

TEST(EyeshadowLayout, MeasuresAnchorsAndTilt) {
    std::vector<Point> p = testing::frontalFace();
    p[29] = {100.9, 200.2};
    p[21] = {40.5, 180.7}; // whole-unit distance 63, x 1.25 = 78.75, cut to 78
    p[25] = {80.0, 150.0};
    p[27] = {40.0, 180.0};  // distance 50, x 1.5 = 75
    p[32] = {140.0, 190.0}; // eye line 100 right, 10 down: 5.71 degrees
    p[34] = {300.5, 201.0};
    p[15] = {390.0, 170.0}; // (300, 201) to (390, 170): root of 9061 = 95.2, x 1.25 = 118.75
    p[19] = {340.0, 160.0}; // to P32 (140, 190): root of 40900 = 202.2, x 1.5 = 303.3
    const auto holders = Eyeshadow::layout(p);
    EXPECT_DOUBLE_EQ(holders[0].scaleX, 78.0 / 147.0);
    EXPECT_DOUBLE_EQ(holders[0].scaleY, 75.0 / 111.0);
    EXPECT_DOUBLE_EQ(holders[0].x, 100.9);
    EXPECT_DOUBLE_EQ(holders[0].y, 200.2);
    EXPECT_DOUBLE_EQ(holders[1].scaleX, 118.0 / 147.0);
    EXPECT_DOUBLE_EQ(holders[1].scaleY, 303.0 / 111.0);
    EXPECT_DOUBLE_EQ(holders[1].x, 300.5);
    EXPECT_DOUBLE_EQ(holders[1].y, 201.0);
    for (const auto& h : holders) {
        EXPECT_NEAR(h.rotation, 5.7106, 1e-4);
    }
}

TEST(EyebrowsLayout, UniformScaleFromBrowLength) {
    std::vector<Point> p = testing::frontalFace();
    p[24] = {212, 238};
    p[21] = {110, 238}; // 102 long: scale 1
    p[18] = {268.7, 238.2};
    p[15] = {319, 238}; // (268, 238) to (319, 238): 51, half size
    const auto holders = Eyebrows::layout(p);
    EXPECT_DOUBLE_EQ(holders[0].scaleX, 1.0);
    EXPECT_DOUBLE_EQ(holders[0].scaleY, 1.0);
    EXPECT_DOUBLE_EQ(holders[0].x, 212);
    EXPECT_DOUBLE_EQ(holders[1].scaleX, 0.5);
    EXPECT_DOUBLE_EQ(holders[1].scaleY, 0.5);
    EXPECT_DOUBLE_EQ(holders[1].x, 268.7);
    EXPECT_DOUBLE_EQ(holders[1].y, 238.2);
}

TEST(BlushLayout, CheekCentresSizesAndMirror) {
    std::vector<Point> p = testing::frontalFace();
    p[1] = {110, 400};
    p[39] = {260, 420}; // whole-unit distance 151
    p[2] = {120, 430};
    const auto holders = Blush::layout(p);
    EXPECT_NEAR(holders[0].scaleX, 151.0 / 277.1, 1e-12);
    EXPECT_NEAR(holders[0].scaleX, 0.545, 5e-4);
    EXPECT_DOUBLE_EQ(holders[0].x, 190.0); // midpoint of P2 and P39
    EXPECT_DOUBLE_EQ(holders[0].y, 425.0);
    EXPECT_DOUBLE_EQ(holders[0].scaleY,
                     makeup::wholeUnitDistance(p[27], p[48]) / Blush::HEIGHT_MEASURE);
    // The right cheek is the left picture mirrored by a negative x scale.
    EXPECT_LT(holders[1].scaleX, 0.0);
    EXPECT_NEAR(holders[1].scaleX, -makeup::wholeUnitDistance(p[13], p[43]) / 277.1, 1e-12);
    EXPECT_NEAR(holders[1].scaleY, makeup::wholeUnitDistance(p[32], p[54]) / 402.9, 1e-12);
    EXPECT_DOUBLE_EQ(holders[1].x, (p[12].x + p[43].x) / 2.0);

    // A head turned by 10 degrees turns both cheeks by 10; the right one stays mirrored.
    const auto tilted = Blush::layout(testing::turned(testing::frontalFace(), 10.0, {240, 320}));
    for (const auto& h : tilted) {
        EXPECT_NEAR(h.rotation, 10.0, 1e-9);
    }
    EXPECT_LT(tilted[1].scaleX, 0.0);
}

TEST(FoundationLayout, CoversContourWidthAndTwiceTheChinDistance) {
    std::vector<Point> p = testing::frontalFace();
    p[0] = {100, 300};
    p[14] = {500, 300};
    p[7] = {300, 700};
    const Foundation::Area a = Foundation::area(p);
    EXPECT_DOUBLE_EQ(a.centre.x, 300);
    EXPECT_DOUBLE_EQ(a.centre.y, 300);
    EXPECT_DOUBLE_EQ(a.width, 440);
    EXPECT_DOUBLE_EQ(a.height, 880);
    // Sized from the texture's pixel size, so it spans y = -140 to 740 on a level face.
    const makeup::LayerPlacement h = Foundation::layout(p, 320, 600);
    EXPECT_DOUBLE_EQ(h.scaleX * 320, 440);
    EXPECT_DOUBLE_EQ(h.scaleY * 600, 880);
    EXPECT_DOUBLE_EQ(h.y - h.scaleY * 300, -140);
    EXPECT_DOUBLE_EQ(h.y + h.scaleY * 300, 740);
    EXPECT_DOUBLE_EQ(h.rotation, makeup::eyeLineAngle(p));
}

TEST(TextureLayouts, EveryLayerTurnsWithTheHead) {
    for (double degrees : {10.0, -7.5}) {
        const std::vector<Point> p = testing::turned(testing::frontalFace(), degrees, {240, 320});
        std::vector<makeup::LayerPlacement> layers;
        for (const auto& places : {Eyeshadow::layout(p), Eyebrows::layout(p), Blush::layout(p)}) {
            layers.insert(layers.end(), places.begin(), places.end());
        }
        layers.push_back(Foundation::layout(p, 320, 600));
        for (const auto& layer : layers) {
            EXPECT_NEAR(layer.rotation, degrees, 1e-9);
        }
    }
}

} // namespace
} // namespace veluna
