// The shared measures and readers of the makeup renderers.

#include <gtest/gtest.h>

#include <cmath>

#include "app/makeup/MakeupMath.h"
#include "platform/display/Sprite.h"

#include "FaceFixture.h"

namespace veluna {
namespace {

using namespace makeup;

TEST(WholeUnitDistance, CutsCoordinatesThenTheRoot) {
    struct Case {
        Point a, b;
        int expected;
    };
    const Case cases[] = {
        {{100.9, 200.2}, {40.5, 180.7}, 63}, // uses (100, 200), (40, 180): root of 4000 is 63.2
        {{110, 400}, {260, 420}, 151},       // root of 22900 is 151.3
        {{0, 0}, {3, 4}, 5},
        {{0.99, 0.99}, {3.99, 4.99}, 5}, // fractions dropped before the difference
        {{-0.5, -0.7}, {2.9, 3.9}, 3},   // toward zero: (0, 0) and (2, 3), root of 13
        {{-3.9, 0}, {0, 0}, 3},
        {{5, 5}, {5, 5}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wholeUnitDistance(c.a, c.b), c.expected) << c.a.x << "," << c.a.y;
        EXPECT_EQ(wholeUnitDistance(c.b, c.a), c.expected);
    }
}

TEST(EyeLineAngle, FollowsTheOuterEyeCorners) {
    std::vector<Point> pts = testing::frontalFace();
    EXPECT_DOUBLE_EQ(eyeLineAngle(pts), 0.0);
    pts[27] = {100, 200};
    pts[32] = {200, 210}; // 10 below at 100 to the right
    EXPECT_NEAR(eyeLineAngle(pts), 5.7106, 1e-4);
    pts[32] = {200, 190};
    EXPECT_NEAR(eyeLineAngle(pts), -5.7106, 1e-4);
    // The angle is computed on the points as they are, not on whole units.
    pts[27] = {100.4, 200.0};
    pts[32] = {200.4, 200.9};
    EXPECT_NEAR(eyeLineAngle(pts), std::atan2(0.9, 100.0) * 180.0 / M_PI, 1e-9);
    EXPECT_NEAR(eyeLineAngle(testing::turned(testing::frontalFace(), 10.0, {240, 320})), 10.0,
                1e-9);
    EXPECT_DOUBLE_EQ(eyeLineAngle({}), 0.0);
}

Value entryWithColors(Value colors, Value intensity = 1.0) {
    return Value::list({std::move(colors), std::move(intensity), Value(3), Value("")});
}

TEST(EntryReading, ColourListAsHexText) {
    struct Case {
        Value colors;
        uint32_t all;
        uint32_t first;
    };
    const Case cases[] = {
        {Value::list({"FF0000"}), 0xFF0000, 0xFF0000},
        {Value::list({"81202c"}), 0x81202C, 0x81202C},
        {Value::list({"81202C"}), 0x81202C, 0x81202C},
        // Two colours written out read as no number at all; the eyeshadow takes the first.
        {Value::list({"00FF00", "0000FF"}), 0, 0x00FF00},
        {Value::list({"nothex"}), 0, 0},
        {Value::list({}), 0, 0},
        {Value("ABCDEF"), 0xABCDEF, 0xABCDEF},
    };
    for (const Case& c : cases) {
        const Value e = entryWithColors(c.colors);
        EXPECT_EQ(entryColor(e), c.all) << c.colors.dumpJson();
        EXPECT_EQ(entryFirstColor(e), c.first) << c.colors.dumpJson();
    }
    EXPECT_EQ(colorListText(Value::list({"aa", "bb"})), "aa,bb");
}

TEST(EntryReading, Intensity) {
    EXPECT_DOUBLE_EQ(entryIntensity(entryWithColors(Value::list({"FF0000"}), 1.3)), 1.3);
    EXPECT_DOUBLE_EQ(entryIntensity(entryWithColors(Value::list({"FF0000"}), 1)), 1.0);
    EXPECT_DOUBLE_EQ(entryIntensity(Value::list()), 1.0);
}

TEST(Tint, ReplacesColourKeepsAlpha) {
    const ColorTransform t = tintTransform(0x336699);
    EXPECT_EQ(t.apply(0x80FFFFFF), 0x80336699u);
    EXPECT_EQ(t.apply(0xFF000000), 0xFF336699u);
    EXPECT_EQ(t.apply(0x00123456) >> 24, 0u);
}

TEST(LayerPlacement, ScalesThenTurnsThenMoves) {
    const LayerPlacement p{100, 50, 2.0, 3.0, 90.0};
    const Matrix m = layerMatrix(p);
    const Point origin = m.transformPoint({0, 0});
    EXPECT_NEAR(origin.x, 100, 1e-9);
    EXPECT_NEAR(origin.y, 50, 1e-9);
    // (1, 0) scales to (2, 0) and turns clockwise (y down) to (0, 2).
    const Point xUnit = m.transformPoint({1, 0});
    EXPECT_NEAR(xUnit.x, 100, 1e-9);
    EXPECT_NEAR(xUnit.y, 52, 1e-9);
    const Point yUnit = m.transformPoint({0, 1});
    EXPECT_NEAR(yUnit.x, 97, 1e-9);
    EXPECT_NEAR(yUnit.y, 50, 1e-9);

    // A node placed so shows the same matrix.
    Sprite layer;
    applyPlacement(layer, {10, 20, -0.5, 0.25, 30.0});
    const Matrix a = layer.matrix();
    const Matrix b = layerMatrix({10, 20, -0.5, 0.25, 30.0});
    for (auto [u, v] :
         {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d}, {a.tx, b.tx}, {a.ty, b.ty}}) {
        EXPECT_NEAR(u, v, 1e-9);
    }
}

} // namespace
} // namespace veluna
