// The white reference's arithmetic: the correction by a neutral card, the refusal of clipped and
// dark cards, and the light check of a sampled box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/utils/ColorUtils.h"
#include "catalog/ColorScience.h"
#include "platform/display/BitmapData.h"

using namespace veluna;
using Adaptation = ColorUtils::Adaptation;

namespace {

constexpr Adaptation BOTH[] = {Adaptation::Bradford, Adaptation::ChannelGains};

// Colours across the gamut: skin, lips, fabrics, greys, saturated primaries.
constexpr uint32_t CHART[] = {0x735244, 0xC29682, 0x627A9D, 0x576C43, 0x8580B1, 0x67BDAA,
                              0xD67E2C, 0x505BA6, 0xC15A63, 0x5E3C6C, 0x9DBC40, 0xE0A32E,
                              0x383D96, 0x469449, 0xAF363C, 0xE7C71F, 0xBB5695, 0x0885A1,
                              0xC8C8C8, 0xA0A0A0, 0x7A7A79, 0x555555, 0x81202C, 0xE26D7A};

double deltaE(uint32_t a, uint32_t b) {
    using namespace veluna::server;
    return ciede2000(rgbToLab(rgbFromHex(a)), rgbToLab(rgbFromHex(b)));
}

double toLinear(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

int toEncoded(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return int(
        std::lround(255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055)));
}

// A colour seen in a light that scales the three linear channels of `space` (Bradford cones of
// XYZ, or linear sRGB itself) by `gains`.
uint32_t underLight(uint32_t colour, const std::array<double, 3>& gains, Adaptation space) {
    using M = std::array<std::array<double, 3>, 3>;
    const M toXyz = {{{0.4124564, 0.3575761, 0.1804375},
                      {0.2126729, 0.7151522, 0.0721750},
                      {0.0193339, 0.1191920, 0.9503041}}};
    const M fromXyz = {{{3.2404542, -1.5371385, -0.4985314},
                        {-0.9692660, 1.8760108, 0.0415560},
                        {0.0556434, -0.2040259, 1.0572252}}};
    const M cone = {
        {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const M coneInverse = {{{0.9869929, -0.1470543, 0.1599627},
                            {0.4323053, 0.5183603, 0.0492912},
                            {-0.0085287, 0.0400428, 0.9684867}}};
    auto times = [](const M& m, const std::array<double, 3>& v) {
        std::array<double, 3> out{};
        for (size_t i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
        return out;
    };
    std::array<double, 3> v = {toLinear(int(colour >> 16 & 0xFF)),
                               toLinear(int(colour >> 8 & 0xFF)), toLinear(int(colour & 0xFF))};
    if (space == Adaptation::Bradford) v = times(cone, times(toXyz, v));
    for (size_t i = 0; i < 3; ++i) v[i] *= gains[i];
    if (space == Adaptation::Bradford) v = times(fromXyz, times(coneInverse, v));
    return uint32_t(toEncoded(v[0])) << 16 | uint32_t(toEncoded(v[1])) << 8 |
           uint32_t(toEncoded(v[2]));
}

BitmapData box(uint32_t fill, int brightPixels = 0, uint32_t bright = 0xFFFFFF) {
    BitmapData b(30, 30, Transparency::Opaque, 0xFF000000 | fill);
    for (int i = 0; i < brightPixels; ++i) b.setPixel32(i % 30, i / 30, 0xFF000000 | bright);
    return b;
}

} // namespace

TEST(WhiteReference, IsTheIdentityForADaylightGreyAtTheWhitesLuminance) {
    // A grey has D65's chromaticity; at the white's own luminance nothing is left to correct.
    for (uint32_t white : {0xF3F3F3u, 0x767676u})
        for (Adaptation a : BOTH)
            for (uint32_t colour : CHART) {
                SCOPED_TRACE(colour);
                EXPECT_EQ(ColorUtils::correctByReference(colour, white, white, a), colour);
            }
    // The chart's white patch itself is within a hair of neutral: no channel moves by more than 1.
    for (uint32_t colour : CHART) {
        const uint32_t c = ColorUtils::correctByReference(colour, 0xF3F3F2, 0xF3F3F2);
        for (int shift : {16, 8, 0})
            EXPECT_LE(std::abs(int(c >> shift & 0xFF) - int(colour >> shift & 0xFF)), 1);
    }
}

TEST(WhiteReference, UndoesAKnownAdaptationOfTheChart) {
    // Tungsten-like and cool lights, each one stop dark, applied in the space each correction
    // works in; the card is the chart's white patch seen in the same light.
    struct Light {
        const char* name;
        std::array<double, 3> gains;
    };
    const Light lights[] = {{"warm", {0.62, 0.47, 0.17}}, {"cool", {0.45, 0.5, 0.62}}};
    for (Adaptation a : BOTH)
        for (const Light& light : lights) {
            SCOPED_TRACE(light.name);
            const uint32_t card = underLight(0xF3F3F2, light.gains, a);
            std::vector<double> without, with;
            for (uint32_t colour : CHART) {
                const uint32_t seen = underLight(colour, light.gains, a);
                without.push_back(deltaE(seen, colour));
                with.push_back(
                    deltaE(ColorUtils::correctByReference(seen, card, 0xF3F3F2, a), colour));
            }
            std::sort(without.begin(), without.end());
            std::sort(with.begin(), with.end());
            EXPECT_GT(without[without.size() / 2], 10);
            EXPECT_LT(with[with.size() / 2], 1.0);
        }
}

TEST(WhiteReference, ABlackReferenceChangesNothing) {
    for (Adaptation a : BOTH)
        EXPECT_EQ(ColorUtils::correctByReference(0x81202C, 0, 0xF3F3F2, a), 0x81202Cu);
}

TEST(WhiteReference, ClippedAndDarkReferencesAreRefused) {
    using Check = ColorUtils::ReferenceCheck;
    struct Case {
        const char* name;
        BitmapData box;
        uint32_t white;
        Check expected;
    };
    // 1/16 of F3F3F2's luminance is the luminance of about 0x444444; of 767676's, about 0x1D1D1D.
    const Case cases[] = {
        {"white card", box(0xE8E4DA), 0xF3F3F2, Check::Usable},
        {"warm card under tungsten", box(0xF0B060), 0xF3F3F2, Check::Usable},
        {"card blown out in one channel", box(0xFFE0B0, 900), 0xF3F3F2, Check::Clipped},
        {"card with a highlight on 5 %", box(0xD0D0D0, 45), 0xF3F3F2, Check::Clipped},
        {"card with a highlight on 4.9 %", box(0xD0D0D0, 44), 0xF3F3F2, Check::Usable},
        {"grey card in the dark", box(0x404040), 0xF3F3F2, Check::Dark},
        {"grey card lit", box(0x484848), 0xF3F3F2, Check::Usable},
        {"same grey for an 18 % card", box(0x404040), 0x767676, Check::Usable},
        {"black", box(0x000000), 0x767676, Check::Dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorUtils::checkReference(ColorUtils::boxLight(c.box), c.white), c.expected);
    }
}

TEST(WhiteReference, TheBoxLightCheck) {
    // 30 x 30 = 900 pixels: 45 are 5 %.
    struct Case {
        const char* name;
        BitmapData box;
        bool clipped;
        bool dark;
    };
    const Case cases[] = {
        {"plain colour", box(0x81202C), false, false},
        {"44 pixels at 255", box(0x81202C, 44), false, false},
        {"45 pixels at 255", box(0x81202C, 45), true, false},
        {"45 pixels at 250 in red only", box(0x202020, 45, 0xFA0000), true, false},
        {"45 pixels at 249", box(0x202020, 45, 0xF9F9F9), false, false},
        {"all pixels clipped", box(0xFFFFFF), true, false},
        {"brightest channel 39", box(0x271010), false, true},
        {"brightest channel 40", box(0x101028), false, false},
        {"black", box(0x000000), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColorUtils::BoxLight light = ColorUtils::boxLight(c.box);
        EXPECT_EQ(light.average, ColorUtils::averageColor(c.box));
        EXPECT_EQ(light.clipped(), c.clipped);
        EXPECT_EQ(light.dark(), c.dark);
    }
}

TEST(WhiteReference, LuminanceAndChroma) {
    EXPECT_NEAR(ColorUtils::luminance(0xFFFFFF), 1.0, 1e-6);
    EXPECT_NEAR(ColorUtils::luminance(0x767676), 0.181, 0.001);
    EXPECT_NEAR(ColorUtils::chroma(0x808080), 0.0, 0.01);
    // A saturated red and a faint cream.
    EXPECT_GT(ColorUtils::chroma(0xAF363C), 40);
    EXPECT_NEAR(ColorUtils::chroma(0xF4EEDF), 8.0, 0.1);
}
