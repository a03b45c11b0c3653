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

using M = std::array<std::array<double, 3>, 3>;

M inverse(const M& m);

// A typical phone camera's white-balanced raw responses of XYZ: the inverse of its colour matrix
// (raw to linear sRGB) after XYZ to linear sRGB.
M phoneCameraResponses() {
    const M matrix = {{{1.70, -0.60, -0.10}, {-0.25, 1.50, -0.25}, {0.05, -0.55, 1.50}}};
    const M fromXyz = {{{3.2404542, -1.5371385, -0.4985314},
                        {-0.9692660, 1.8760108, 0.0415560},
                        {0.0556434, -0.2040259, 1.0572252}}};
    const M back = inverse(matrix);
    M out{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            for (size_t k = 0; k < 3; ++k) out[i][j] += back[i][k] * fromXyz[k][j];
    return out;
}

// Every adaptation with the responses of XYZ it scales in (none for linear sRGB itself).
struct Space {
    Adaptation adaptation;
    const char* name;
    bool fromXyz;
    M cone;
};
const Space SPACES[] = {
    {Adaptation::Bradford,
     "bradford",
     true,
     {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}}},
    {Adaptation::ChannelGains, "gains", false, {}},
    {Adaptation::Cat02,
     "cat02",
     true,
     {{{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}}}},
    {Adaptation::Cat16,
     "cat16",
     true,
     {{{0.401288, 0.650173, -0.051461},
       {-0.250268, 1.204414, 0.045854},
       {-0.002079, 0.048952, 0.953127}}}},
    {Adaptation::Sharp,
     "sharp",
     true,
     {{{1.2694, -0.0988, -0.1706}, {-0.8364, 1.8006, 0.0357}, {0.0297, -0.0315, 1.0018}}}},
    {Adaptation::Camera, "camera", true, phoneCameraResponses()},
};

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

M inverse(const M& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2],
                 g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

// A colour seen in a light that scales the three responses of `space` (its cones of XYZ, or
// linear sRGB itself) by `gains`.
uint32_t underLight(uint32_t colour, const std::array<double, 3>& gains, const Space& space) {
    const M toXyz = {{{0.4124564, 0.3575761, 0.1804375},
                      {0.2126729, 0.7151522, 0.0721750},
                      {0.0193339, 0.1191920, 0.9503041}}};
    const M fromXyz = {{{3.2404542, -1.5371385, -0.4985314},
                        {-0.9692660, 1.8760108, 0.0415560},
                        {0.0556434, -0.2040259, 1.0572252}}};
    auto times = [](const M& m, const std::array<double, 3>& v) {
        std::array<double, 3> out{};
        for (size_t i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
        return out;
    };
    std::array<double, 3> v = {toLinear(int(colour >> 16 & 0xFF)),
                               toLinear(int(colour >> 8 & 0xFF)), toLinear(int(colour & 0xFF))};
    if (space.fromXyz) v = times(space.cone, times(toXyz, v));
    for (size_t i = 0; i < 3; ++i) v[i] *= gains[i];
    if (space.fromXyz) v = times(fromXyz, times(inverse(space.cone), v));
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
        for (const Space& space : SPACES)
            for (uint32_t colour : CHART) {
                SCOPED_TRACE(space.name);
                SCOPED_TRACE(colour);
                EXPECT_EQ(ColorUtils::correctByReference(colour, white, white, space.adaptation),
                          colour);
            }
    // The chart's white patch itself is within a hair of neutral: no channel moves by more than 1.
    for (uint32_t colour : CHART) {
        const uint32_t c = ColorUtils::correctByReference(colour, 0xF3F3F2, 0xF3F3F2);
        for (int shift : {16, 8, 0})
            EXPECT_LE(std::abs(int(c >> shift & 0xFF) - int(colour >> shift & 0xFF)), 1);
    }
}

TEST(WhiteReference, UndoesAKnownAdaptationOfTheChart) {
    // A tungsten light (CIE A) and a cool 9000 K-like one, each one stop dark, applied in the
    // space each correction works in as the ratio of the light's white to daylight's there; the
    // card is the chart's white patch seen in the same light.
    struct Light {
        const char* name;
        double x, y;
    };
    const Light lights[] = {{"warm", 0.44757, 0.40745}, {"cool", 0.2870, 0.2952}};
    const M fromXyz = {{{3.2404542, -1.5371385, -0.4985314},
                        {-0.9692660, 1.8760108, 0.0415560},
                        {0.0556434, -0.2040259, 1.0572252}}};
    auto gainsOf = [&](const Space& space, const Light& light) {
        const M& m = space.fromXyz ? space.cone : fromXyz;
        auto response = [&](double x, double y) {
            const std::array<double, 3> w = {x / y, 1.0, (1 - x - y) / y};
            std::array<double, 3> out{};
            for (size_t i = 0; i < 3; ++i)
                out[i] = m[i][0] * w[0] + m[i][1] * w[1] + m[i][2] * w[2];
            return out;
        };
        const auto seen = response(light.x, light.y), day = response(0.31271, 0.32902);
        return std::array<double, 3>{0.5 * seen[0] / day[0], 0.5 * seen[1] / day[1],
                                     0.5 * seen[2] / day[2]};
    };
    for (const Space& space : SPACES)
        for (const Light& light : lights) {
            SCOPED_TRACE(space.name);
            SCOPED_TRACE(light.name);
            const Adaptation a = space.adaptation;
            const std::array<double, 3> gains = gainsOf(space, light);
            const uint32_t card = underLight(0xF3F3F2, gains, space);
            std::vector<double> without, with;
            for (uint32_t colour : CHART) {
                const uint32_t seen = underLight(colour, gains, space);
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
    for (const Space& space : SPACES)
        EXPECT_EQ(ColorUtils::correctByReference(0x81202C, 0, 0xF3F3F2, space.adaptation),
                  0x81202Cu);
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

TEST(WhiteReference, TheLocusCorrectionLeavesDaylightAloneAndTakesALampsCardToWhite) {
    // A daylight grey at the white's luminance: nothing to correct, as for every other adaptation.
    for (uint32_t white : {0xF3F3F3u, 0x767676u})
        for (uint32_t colour : CHART) {
            SCOPED_TRACE(colour);
            EXPECT_EQ(ColorUtils::correctByReference(colour, white, white, Adaptation::Locus),
                      colour);
        }
    // Cards under lamps on and near the Planckian locus, as a daylight-balanced camera renders
    // them: each becomes the white, and a grey of the same tint a neutral grey.
    struct Case {
        const char* light;
        double x, y, kelvin;
    };
    const Case cases[] = {{"A, 2856 K", 0.44757, 0.40745, 2856},
                          {"4000 K", 0.38051, 0.37683, 4000},
                          {"D50", 0.34567, 0.35850, 5003},
                          {"D65", 0.31271, 0.32902, 6504}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        EXPECT_NEAR(ColorUtils::correlatedTemperature(c.x, c.y), c.kelvin, 0.01 * c.kelvin);
        const std::array<double, 3> xyz = {c.x / c.y, 1, (1 - c.x - c.y) / c.y};
        const std::array<double, 3> rgb = {
            3.2404542 * xyz[0] - 1.5371385 * xyz[1] - 0.4985314 * xyz[2],
            -0.9692660 * xyz[0] + 1.8760108 * xyz[1] + 0.0415560 * xyz[2],
            0.0556434 * xyz[0] - 0.2040259 * xyz[1] + 1.0572252 * xyz[2]};
        const double top = std::max({rgb[0], rgb[1], rgb[2]});
        auto card = [&](double level) {
            return uint32_t(toEncoded(rgb[0] / top * level)) << 16 |
                   uint32_t(toEncoded(rgb[1] / top * level)) << 8 |
                   uint32_t(toEncoded(rgb[2] / top * level));
        };
        const uint32_t reference = card(0.7);
        EXPECT_LT(deltaE(ColorUtils::correctByReference(reference, reference, 0xF3F3F2,
                                                        Adaptation::Locus),
                         0xF3F3F2),
                  0.6);
        EXPECT_LT(ColorUtils::chroma(ColorUtils::correctByReference(card(0.2), reference, 0xF3F3F2,
                                                                    Adaptation::Locus)),
                  1.5);
    }
}
