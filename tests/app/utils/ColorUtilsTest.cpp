#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "app/utils/ColorUtils.h"
#include "platform/display/BitmapData.h"

using namespace veluna;

namespace {

// A fraction num / den with den > 0, in 64-bit integers; enough for channels 0 to 255.
struct Fraction {
    int64_t num;
    int64_t den;
};

Fraction operator+(Fraction a, Fraction b) {
    return {a.num * b.den + b.num * a.den, a.den * b.den};
}
Fraction operator*(Fraction a, int64_t k) { return {a.num * k, a.den}; }
int64_t floorOf(Fraction f) {
    int64_t q = f.num / f.den;
    if (f.num % f.den != 0 && f.num < 0) --q;
    return q;
}
double valueOf(Fraction f) { return double(f.num) / double(f.den); }

// The conversion written out step by step on exact fractions: max, min, delta; hue from the
// branch of the first maximal channel in the order red, green, blue, times 60, plus 360 when
// negative.
struct ExactHSV {
    Fraction hue{0, 1};
    Fraction saturation{0, 1};
    Fraction brightness{0, 1};
};

ExactHSV exactHSV(int64_t r, int64_t g, int64_t b) {
    const int64_t max = std::max({r, g, b});
    const int64_t delta = max - std::min({r, g, b});
    ExactHSV out;
    out.brightness = {max, 255};
    if (max > 0) out.saturation = {delta, max};
    if (delta == 0) return out;
    Fraction h;
    if (r == max) h = Fraction{g - b, delta};
    else if (g == max) h = Fraction{2, 1} + Fraction{b - r, delta};
    else h = Fraction{4, 1} + Fraction{r - g, delta};
    h = h * 60;
    if (h.num < 0) h = h + Fraction{360, 1};
    out.hue = h;
    return out;
}

} // namespace

// Every one of the 16.7 million colours against the exact reference: the whole-number form
// must equal the cut of the exact values, and the real form must be within rounding of them.
TEST(ColorUtils, EveryColourMatchesTheExactReference) {
    int64_t wrong = 0;
    for (uint32_t c = 0; c <= 0xFFFFFF; ++c) {
        const int64_t r = c >> 16, g = c >> 8 & 0xFF, b = c & 0xFF;
        const ExactHSV e = exactHSV(r, g, b);
        const ColorUtils::WholeHSV w = ColorUtils::wholeHSV(c);
        const ColorUtils::WholeHSV expected{int(floorOf(e.hue)), int(floorOf(e.saturation * 100)),
                                            int(floorOf(e.brightness * 100))};
        const ColorUtils::HSV v = ColorUtils::NUM2HSV(c);
        const bool ok = w == expected && std::abs(v.hue - valueOf(e.hue)) < 1e-9 &&
                        std::abs(v.saturation - valueOf(e.saturation)) < 1e-12 &&
                        std::abs(v.brightness - valueOf(e.brightness)) < 1e-12 && v.hue >= 0 &&
                        v.hue < 360;
        if (!ok && ++wrong <= 5)
            ADD_FAILURE() << std::hex << "0x" << c << std::dec << ": " << w.hue << " "
                          << w.saturation << " " << w.brightness << ", expected " << expected.hue
                          << " " << expected.saturation << " " << expected.brightness;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ColorUtils, WorkedValues) {
    struct Case {
        uint32_t colour;
        double hue, saturation, brightness; // real form, to three decimals
        ColorUtils::WholeHSV whole;
    } cases[] = {
        {0x81202C, 352.577, 0.752, 0.506, {352, 75, 50}},
        {0xC08040, 30, 0.667, 0.753, {30, 66, 75}},
        {0x808080, 0, 0, 0.502, {0, 0, 50}},
        {0x000000, 0, 0, 0, {0, 0, 0}},
        {0xFFFF00, 60, 1, 1, {60, 100, 100}}, // red and green both maximal: the red branch
        {0xFF00FF, 300, 1, 1, {300, 100, 100}},
        {0xFF0001, 359.765, 1, 1, {359, 100, 100}},
        {0xFFFFFF, 0, 0, 1, {0, 0, 100}},
        {0x010000, 0, 1, 0.004, {0, 100, 0}},
        {0xCC3366, 340, 0.75, 0.8, {340, 75, 80}},
        // Whole values that a computation on channels / 255 cuts to the number below.
        {0x804020, 20, 0.75, 0.502, {20, 75, 50}},
        {0x002124, 185, 1, 0.141, {185, 100, 14}},
        {0x050532, 240, 0.9, 0.196, {240, 90, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.colour);
        const ColorUtils::HSV v = ColorUtils::NUM2HSV(c.colour);
        EXPECT_NEAR(v.hue, c.hue, 5e-4);
        EXPECT_NEAR(v.saturation, c.saturation, 5e-4);
        EXPECT_NEAR(v.brightness, c.brightness, 5e-4);
        EXPECT_EQ(ColorUtils::wholeHSV(c.colour), c.whole);
    }
}

TEST(ColorUtils, HexTextReadsAsTheNumber) {
    const auto num = ColorUtils::NUM2HSV(0x81202C);
    for (const char* text : {"81202C", "81202c"}) {
        const auto hex = ColorUtils::HEX2HSV(text);
        EXPECT_EQ(hex.hue, num.hue) << text;
        EXPECT_EQ(hex.saturation, num.saturation) << text;
        EXPECT_EQ(hex.brightness, num.brightness) << text;
    }
    // Text that is not hexadecimal is black.
    for (const char* text : {"", "zz", "#81202C"}) {
        const auto hex = ColorUtils::HEX2HSV(text);
        EXPECT_EQ(hex.brightness, 0) << text;
        EXPECT_EQ(hex.saturation, 0) << text;
    }
}

TEST(ColorUtils, ConvertClampsChannels) {
    const auto v = ColorUtils::convertHSV(300, -5, 0);
    EXPECT_EQ(v.hue, 0);
    EXPECT_EQ(v.saturation, 1);
    EXPECT_EQ(v.brightness, 1);
}

TEST(ColorUtils, AverageColourCutsTowardZero) {
    struct Case {
        const char* name;
        int width, height;
        uint32_t first, second; // left half, right half (opaque)
        uint32_t average;
    } cases[] = {
        {"black and white halves", 30, 30, 0x000000, 0xFFFFFF, 0x7F7F7F},
        {"one colour", 4, 3, 0x81202C, 0x81202C, 0x81202C},
        {"channels apart", 2, 1, 0x0102FF, 0x020300, 0x01027F},
    };
    for (const auto& c : cases) {
        BitmapData image(c.width, c.height, Transparency::Opaque, 0xFF000000);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                image.setPixel(x, y, x < c.width / 2 ? c.first : c.second);
        EXPECT_EQ(ColorUtils::averageColor(image), c.average) << c.name;
    }
    EXPECT_EQ(ColorUtils::averageColor(BitmapData(0, 0)), 0u);
}
