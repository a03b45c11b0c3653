#include <gtest/gtest.h>

#include <vector>

#include "platform/display/ColorMatrix.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/PixelOps.h"

using namespace veluna;

TEST(PixelOps, OverlayChannelMatchesHandComputedValues) {
    struct Case {
        int s, b, expected;
    } cases[] = {
        {255, 0, 0},     {0, 255, 255}, {128, 64, 64}, {200, 100, 157}, // 2*200*100/255 = 156.9
        {200, 200, 232}, // 255 - 2*55*55/255 = 231.3 -> 231? computed below precisely
        {0, 200, 145},   // 255 - 2*255*55/255 = 145
        {255, 128, 255},
    };
    for (auto& c : cases) {
        double exact =
            c.b <= 127 ? 2.0 * c.s * c.b / 255.0 : 255.0 - 2.0 * (255 - c.s) * (255 - c.b) / 255.0;
        EXPECT_EQ(pixel::overlayChannel(c.s, c.b), int(std::lround(exact))) << c.s << "," << c.b;
        EXPECT_NEAR(pixel::overlayChannel(c.s, c.b), c.expected, 1) << c.s << "," << c.b;
    }
}

TEST(PixelOps, PremultiplyRoundTripsOpaqueAndKeepsTransparentBlack) {
    EXPECT_EQ(pixel::premultiply(0xFF123456), 0xFF123456u);
    EXPECT_EQ(pixel::premultiply(0x00FFFFFF), 0u);
    EXPECT_EQ(pixel::premultiply(0x80FF0000), 0x80800000u);
    uint32_t back = pixel::unpremultiply(pixel::premultiply(0x80FF4020));
    EXPECT_NEAR(int((back >> 16) & 0xFF), 0xFF, 1);
    EXPECT_NEAR(int((back >> 8) & 0xFF), 0x40, 2);
}

TEST(PixelOps, BoxBlurSpreadsAndConservesTotal) {
    // A single opaque white pixel in the middle of a 21-pixel row, box of 5, one pass.
    std::vector<uint32_t> row(21, 0);
    row[10] = 0xFFFFFFFF;
    pixel::boxBlur(row.data(), 21, 1, 21, 5, 1, 1);
    for (int i = 0; i < 21; ++i) {
        uint32_t a = row[i] >> 24;
        if (i >= 8 && i <= 12) EXPECT_EQ(a, 51u) << i; // 255 / 5
        else EXPECT_EQ(a, 0u) << i;
    }
    // Two passes widen the spread to 9 pixels, peaked in the middle.
    std::vector<uint32_t> row2(21, 0);
    row2[10] = 0xFFFFFFFF;
    pixel::boxBlur(row2.data(), 21, 1, 21, 5, 1, 2);
    EXPECT_GT(row2[6] >> 24, 0u);
    EXPECT_EQ(row2[5] >> 24, 0u);
    EXPECT_GT(row2[10] >> 24, row2[8] >> 24);
}

TEST(PixelOps, BoxBlurKeepsPremultipliedInvariantAndFlatAreas) {
    std::vector<uint32_t> img(16 * 16, 0xFF336699);
    pixel::boxBlur(img.data(), 16, 16, 16, 3, 3, 3);
    // Inside (away from the transparent outside) a flat colour stays flat.
    EXPECT_EQ(img[8 * 16 + 8], 0xFF336699u);
    for (uint32_t p : img) {
        uint32_t a = p >> 24;
        EXPECT_LE((p >> 16) & 0xFF, a);
        EXPECT_LE(p & 0xFF, a);
    }
    // Degenerate sizes leave the picture alone and do not crash.
    std::vector<uint32_t> one(4, 0xFF102030);
    pixel::boxBlur(one.data(), 2, 2, 2, 0, -5, 1);
    pixel::boxBlur(one.data(), 2, 2, 2, 1e300, 1e300, 1000);
    pixel::boxBlur(nullptr, 2, 2, 2, 3, 3, 1);
}

TEST(PixelOps, TintKeepsAlpha) {
    ColorTransform t = ColorTransform::tint(0x81202C);
    EXPECT_EQ(t.apply(0x80FFFFFF), 0x8081202Cu);
    EXPECT_EQ(t.apply(0x10000000), 0x1081202Cu);
    std::vector<uint32_t> px = {pixel::premultiply(0x80FFFFFF), 0};
    pixel::colorTransform(px.data(), 2, 1, 2, t);
    EXPECT_EQ(px[0] >> 24, 0x80u);
    EXPECT_EQ(px[1], 0u); // transparent stays transparent
    uint32_t un = pixel::unpremultiply(px[0]);
    EXPECT_NEAR(int((un >> 16) & 0xFF), 0x81, 2);
}

TEST(PixelOps, ColorTransformConcatAppliesInnerFirst) {
    ColorTransform outer;
    outer.redMultiplier = 0.5;
    ColorTransform inner;
    inner.redOffset = 100;
    ColorTransform both = outer.concatenated(inner);
    EXPECT_EQ((both.apply(0xFF000000) >> 16) & 0xFF, 50u);
}

TEST(PixelOps, ColorMatrixContrastBrightness) {
    ColorMatrix m = ColorMatrix::contrastBrightness(0.7, 0.3);
    // ((200 - 128) * 0.7 + 128) * 0.3 = 53.52
    EXPECT_EQ((m.apply(0xFFC8C8C8) >> 16) & 0xFF, 54u);
    EXPECT_EQ(m.apply(0x80000000) >> 24, 0x80u);
    EXPECT_EQ(ColorMatrix::identity().apply(0x12345678), 0x12345678u);
    EXPECT_EQ(ColorMatrix::saturation(0).apply(0xFFFF0000) >> 16 & 0xFF,
              ColorMatrix::saturation(0).apply(0xFFFF0000) & 0xFF);
    ColorMatrix cat = m.concatenated(ColorMatrix::identity());
    EXPECT_EQ(cat.apply(0xFFC8C8C8), m.apply(0xFFC8C8C8));
}
