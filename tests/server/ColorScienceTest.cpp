/*
 * Checks the colour arithmetic used for shade matching: the CIEDE2000 distance in double
 * precision, its single-precision variant, and the conversions from sRGB to Lab and from HSV to
 * RGB. One constant table of Lab pairs with known distances feeds both distance tests, while the
 * conversion tests carry small tables of their own. The tests share nothing else, so they can run
 * in any order. The double-precision distance is held to half a unit of the table's fourth
 * decimal, and the float variant to a looser 2e-3.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "catalog/ColorScience.h"
#include "server/ShadeIndex.h"

using namespace veluna::server;

namespace {

struct Pair {
    Lab a, b;
    double expected;
};

// The published CIEDE2000 test data (Sharma, Wu and Dalal, 2005), which exercises the hue
// wrap-around, the mean-hue rule and the rotation term.
const Pair SHARMA[] = {
    {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
    {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
    {{50, 2.8361, -74.0200}, {50, 0, -82.7485}, 3.4412},
    {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
    {{50, -1.1848, -84.8006}, {50, 0, -82.7485}, 1.0000},
    {{50, -0.9009, -85.5211}, {50, 0, -82.7485}, 1.0000},
    {{50, 0, 0}, {50, -1, 2}, 2.3669},
    {{50, -1, 2}, {50, 0, 0}, 2.3669},
    {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
    {{50, 2.49, -0.001}, {50, -2.49, 0.0010}, 7.1792},
    {{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
    {{50, 2.49, -0.001}, {50, -2.49, 0.0012}, 7.2195},
    {{50, -0.001, 2.49}, {50, 0.0009, -2.49}, 4.8045},
    {{50, -0.001, 2.49}, {50, 0.0010, -2.49}, 4.8045},
    {{50, -0.001, 2.49}, {50, 0.0011, -2.49}, 4.7461},
    {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
    {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
    {{50, 2.5, 0}, {61, -5, 29}, 22.8977},
    {{50, 2.5, 0}, {56, -27, -3}, 31.9030},
    {{50, 2.5, 0}, {58, 24, 15}, 19.4535},
    {{50, 2.5, 0}, {50, 3.1736, 0.5854}, 1.0000},
    {{50, 2.5, 0}, {50, 3.2972, 0}, 1.0000},
    {{50, 2.5, 0}, {50, 1.8634, 0.5757}, 1.0000},
    {{50, 2.5, 0}, {50, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

} // namespace

TEST(Ciede2000, MatchesThePublishedTestData) {
    int row = 1;
    for (const Pair& p : SHARMA) {
        // The row number counts from 1 and goes into the message, because a failure inside the
        // loop would not otherwise tell which pair it was. Swapping the arguments as well proves
        // that the distance is symmetric, whichever colour is the reference.
        EXPECT_NEAR(ciede2000(p.a, p.b), p.expected, 5e-5) << "row " << row;
        EXPECT_NEAR(ciede2000(p.b, p.a), p.expected, 5e-5) << "row " << row << " swapped";
        ++row;
    }
}

TEST(Ciede2000, SinglePrecisionPathAgreesWithTheReference) {
    int row = 0;
    for (const Pair& p : SHARMA) {
        ++row;
        // In these rows a change of 0.0001 in one coordinate moves the result from 7.1792 to
        // 7.2195, or from 4.8045 to 4.7461, so rounding the inputs to float may land on the other
        // value.
        if (row >= 9 && row <= 15) {
            continue; // hue differences of exactly 180 degrees: the branch depends on the last bit
        }
        // The fast variant takes each colour's chroma from its caller instead of computing it. For
        // the pair's colour {50, 2.5, 0} that is hypot(2.5, 0) = 2.5.
        float c1 = static_cast<float>(std::hypot(p.a.a, p.a.b));
        float c2 = static_cast<float>(std::hypot(p.b.a, p.b.b));
        float fast = ciede2000Fast(float(p.a.L), float(p.a.a), float(p.a.b), c1, float(p.b.L),
                                   float(p.b.a), float(p.b.b), c2, {});
        EXPECT_NEAR(fast, p.expected, 2e-3) << "row " << row;
    }
}

TEST(Ciede2000, WeightsDivideTheirTerm) {
    // Only lightness differs, so doubling kL halves the distance.
    Lab a{40, 10, 10}, b{50, 10, 10};
    // The a and b coordinates are equal, so the chroma and hue terms are zero and the distance is
    // the lightness term alone, which kL divides.
    EXPECT_NEAR(ciede2000(a, b, {2, 1, 1}), ciede2000(a, b) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(ciede2000(a, a), 0.0);
}

TEST(ColorConversions, SrgbToLabKnownValues) {
    struct Case {
        std::uint32_t rgb;
        Lab lab;
    } cases[] = {
        {0xFFFFFF, {100, 0, 0}},
        {0x000000, {0, 0, 0}},
        {0xFF0000, {53.2408, 80.0925, 67.2032}},
        {0x00FF00, {87.7347, -86.1827, 83.1793}},
        {0x0000FF, {32.2970, 79.1875, -107.8602}},
        {0x808080, {53.5850, 0, 0}},
    };
    for (const Case& c : cases) {
        Lab lab = rgbToLab(rgbFromHex(c.rgb));
        // The failing colour is printed in hex, in the form in which the table lists it.
        EXPECT_NEAR(lab.L, c.lab.L, 0.01) << std::hex << c.rgb;
        EXPECT_NEAR(lab.a, c.lab.a, 0.01) << std::hex << c.rgb;
        EXPECT_NEAR(lab.b, c.lab.b, 0.01) << std::hex << c.rgb;
    }
}

TEST(ColorConversions, HsvToRgbCoversEverySextantAndWraps) {
    struct Case {
        double h, s, v;
        Rgb rgb;
    } cases[] = {
        {0, 1, 1, {1, 0, 0}},          {60, 1, 1, {1, 1, 0}},
        {120, 1, 1, {0, 1, 0}},        {180, 1, 1, {0, 1, 1}},
        {240, 1, 1, {0, 0, 1}},        {300, 1, 1, {1, 0, 1}},
        {360, 1, 1, {1, 0, 0}},        {-60, 1, 1, {1, 0, 1}},
        {30, 0, 0.5, {0.5, 0.5, 0.5}}, {352, 0.75, 0.5, {0.5, 0.125, 0.175}},
    };
    for (const Case& c : cases) {
        Rgb rgb = hsvToRgb(c.h, c.s, c.v);
        EXPECT_NEAR(rgb.r, c.rgb.r, 1e-9) << c.h;
        EXPECT_NEAR(rgb.g, c.rgb.g, 1e-9) << c.h;
        EXPECT_NEAR(rgb.b, c.rgb.b, 1e-9) << c.h;
    }
}
