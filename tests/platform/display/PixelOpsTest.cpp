#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/display/Bitmap.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ColorMatrix.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/PixelOps.h"
#include "platform/display/Renderer.h"
#include "platform/display/Sprite.h"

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

// A premultiplied pixel from a seed: every alpha from transparent to opaque, channels at most
// the alpha.
static uint32_t premultipliedFrom(uint32_t seed) {
    seed = seed * 2654435761u + 12345u;
    const uint32_t a = (seed >> 24) % 6 == 0 ? 255 : (seed >> 24) % 6 == 1 ? 0 : seed >> 24;
    uint32_t p = a << 24;
    for (int sh = 0; sh < 24; sh += 8) p |= ((((seed >> sh) & 0xFF) * (a + 1)) >> 8) << sh;
    return p;
}

TEST(PixelOps, OverRowIsTheRenderersOverToTheBit) {
    // Rows of an odd width (whole groups of four and a tail), each group all transparent, all
    // opaque or mixed, over backdrops both opaque and translucent, painted at full opacity and
    // at opacities around the ones the rasteriser rounds away (nothing, or full), through Cairo
    // (the direct composite off) and row by row, eight pixels at a time where the processor can
    // and four at a time.
    const int W = 67, H = 40;
    auto src = BitmapData::create(W, H, Transparency::Transparent, 0);
    std::vector<uint32_t> backdrop(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t seed = uint32_t(y * W + x);
            uint32_t s = premultipliedFrom(seed);
            if (y % 4 == 1) s = 0;
            if (y % 4 == 2) s |= 0xFF000000;
            src->data()[size_t(y) * W + x] = s;
            backdrop[size_t(y) * W + x] = premultipliedFrom(seed ^ 0x5A5A5A5Au);
        }
    src->markChanged();
    for (double alpha : {1.0, 0.999, 0.997, 0.9, 0.75, 0.5, 0.3, 0.12, 0.01, 0.004, 0.003}) {
        auto holder = make<Sprite>();
        holder->addChild(make<Bitmap>(src, false));
        holder->setAlpha(alpha);
        BitmapData viaRenderer(W, H, Transparency::Transparent, 0),
            viaRows(W, H, Transparency::Transparent, 0);
        std::copy(backdrop.begin(), backdrop.end(), viaRenderer.data());
        std::copy(backdrop.begin(), backdrop.end(), viaRows.data());
        Renderer::Options cairoOnly;
        cairoOnly.picturesInPlace = false;
        Renderer::render(*holder, viaRenderer, cairoOnly);
        const uint32_t opacity = pixel::paintAlpha(alpha);
        for (bool wide : {true, false}) {
            pixel::setWideComposite(wide);
            std::copy(backdrop.begin(), backdrop.end(), viaRows.data());
            for (int y = 0; y < H; ++y) {
                const uint32_t* in = src->data() + size_t(y) * W;
                uint32_t* out = viaRows.data() + size_t(y) * W;
                if (opacity == 255) pixel::overRow(in, out, W);
                else pixel::overRowWithAlpha(in, out, W, opacity);
            }
            int differ = 0;
            for (size_t i = 0; i < size_t(W) * H; ++i)
                differ += viaRenderer.data()[i] != viaRows.data()[i];
            EXPECT_EQ(differ, 0) << "alpha " << alpha << (wide ? ", wide" : ", narrow");
        }
        pixel::setWideComposite(true);
    }
    EXPECT_EQ(pixel::paintAlpha(0.0), 0u);
    EXPECT_EQ(pixel::paintAlpha(1.0), 255u);
}

TEST(PixelOps, ContentSpansBoundEachBandsVisiblePixels) {
    const int W = 30, H = 20; // bands of rows 0-7, 8-15, 16-19
    std::vector<uint32_t> px(size_t(W) * H, 0);
    px[size_t(3) * W + 5] = 0x01000000;   // band 0: one faint pixel at 5
    px[size_t(6) * W + 12] = 0xFF102030;  // and an opaque one at 12
    px[size_t(19) * W + 29] = 0x80404040; // band 2: the last column
    const std::vector<pixel::Box> spans = pixel::contentSpans(px.data(), W, H, W);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].x0, 5);
    EXPECT_EQ(spans[0].x1, 13);
    EXPECT_EQ(spans[0].y0, 0);
    EXPECT_EQ(spans[0].y1, 8);
    EXPECT_TRUE(spans[1].empty());
    EXPECT_EQ(spans[2].x0, 29);
    EXPECT_EQ(spans[2].x1, 30);
    EXPECT_EQ(spans[2].y0, 16);
    EXPECT_EQ(spans[2].y1, 20);
    EXPECT_TRUE(pixel::contentSpans(px.data(), 0, H, W).empty());
}

TEST(PixelOps, OverKeepingLightnessMovesTheColourAndKeepsTheDetail) {
    // An orange source at half alpha over grey backdrops lighter, darker and at the mean.
    const uint32_t orange = 0x80000000u | (0xC0 / 2) << 16 | (0x80 / 2) << 8 | (0x40 / 2);
    struct Case {
        uint32_t source, backdrop, opacity, mean;
        int lift; // what is added to each colour channel of the normal composite (to a level)
    } cases[] = {
        {orange, 0xFF808080u, 255, 128, 0},      // at the mean: the normal composite
        {orange, 0xFFA0A0A0u, 255, 128, 16},     // 32 lighter: half of it at half alpha
        {orange, 0xFF606060u, 255, 128, -16},    // 32 darker
        {orange, 0xFFA0A0A0u, 128, 128, 8},      // the paint's opacity scales it as well
        {0, 0xFFA0A0A0u, 255, 128, 0},           // a clear source leaves the backdrop
        {0x80404040u, 0xFFFFFFFFu, 255, 0, 127}, // saturates at the alpha
    };
    for (const Case& c : cases) {
        uint32_t normal = c.backdrop, kept = c.backdrop;
        pixel::overRowWithAlpha(&c.source, &normal, 1, c.opacity);
        pixel::overRowKeepingLightness(&c.source, &kept, 1, c.opacity, c.mean);
        for (int sh = 0; sh <= 16; sh += 8) {
            const int expected = std::clamp(int((normal >> sh) & 0xFF) + c.lift, 0, 255);
            EXPECT_NEAR(int((kept >> sh) & 0xFF), expected, 1)
                << std::hex << c.backdrop << " channel " << std::dec << sh;
        }
        EXPECT_NEAR(int(kept >> 24), int(normal >> 24), 1);
    }
    // A whole row (groups of eight and four and a tail; clear, translucent and opaque sources over
    // opaque and translucent backdrops) is each pixel composited alone.
    const int W = 67;
    std::vector<uint32_t> source(W), backdrop(W);
    for (int x = 0; x < W; ++x) {
        source[size_t(x)] = x % 5 == 1 ? 0 : premultipliedFrom(uint32_t(x) * 0x9E3779B9u);
        if (x % 7 == 2) source[size_t(x)] |= 0xFF000000u;
        backdrop[size_t(x)] =
            premultipliedFrom(uint32_t(x) * 0x85EBCA6Bu | (x % 3 ? 0xFF000000u : 0));
    }
    for (bool wide : {true, false}) {
        pixel::setWideComposite(wide);
        for (uint32_t opacity : {255u, 200u, 77u}) {
            std::vector<uint32_t> row = backdrop, alone = backdrop;
            pixel::overRowKeepingLightness(source.data(), row.data(), W, opacity, 120);
            for (int x = 0; x < W; ++x)
                pixel::overRowKeepingLightness(&source[size_t(x)], &alone[size_t(x)], 1, opacity,
                                               120);
            EXPECT_EQ(row, alone) << opacity << (wide ? ", wide" : ", narrow");
        }
    }
    pixel::setWideComposite(true);
    EXPECT_EQ(pixel::lightness(0xFFFFFFFFu), 255u);
    EXPECT_EQ(pixel::lightness(0xFF00FF00u), 149u); // 75 / 128 of full green
}

TEST(PixelOps, RenderedPictureKeepsTheLightnessOfATexturedBackdrop) {
    // A textured grey backdrop under an even orange layer: the layer's mean colour shows, and the
    // backdrop's stripes keep their contrast, straight and scaled; the normal composite flattens
    // them.
    const int W = 64, H = 32;
    auto layer = BitmapData::create(W / 2, H / 2, Transparency::Transparent, 0);
    layer->fillRect({1, 1, W / 2 - 2.0, H / 2 - 2.0}, 0xB0804020u);
    for (double scale : {1.0, 2.0}) {
        for (bool keep : {false, true}) {
            BitmapData target(W, H, Transparency::Opaque, 0);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    target.data()[size_t(y) * W + x] = x % 4 < 2 ? 0xFF909090u : 0xFF707070u;
            auto root = make<Sprite>();
            auto picture = make<Bitmap>(layer, true);
            picture->keepsLightness = keep;
            picture->resampledDirectly = true; // a warped layer, as the foundation's
            picture->setScaleX(scale);
            picture->setScaleY(scale);
            root->addChild(picture);
            Renderer::render(*root, target);
            const int y = 8;
            const uint32_t light = target.getPixel32(12, y), dark = target.getPixel32(14, y);
            const int contrast = int(pixel::lightness(light)) - int(pixel::lightness(dark));
            if (keep) EXPECT_NEAR(contrast, 32, 2) << scale;
            else EXPECT_LT(contrast, 16) << scale;
            // Toward the orange: red above blue.
            EXPECT_GT(int((light >> 16) & 0xFF) - int(light & 0xFF), 40) << scale << keep;
        }
    }
}
