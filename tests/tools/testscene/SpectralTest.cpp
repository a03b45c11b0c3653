// The test scene's spectra: lights of the stated colours, reflectances that have their colour in
// daylight, and daylight-balanced cameras that render daylight as it is.
#include "tools/testscene/Spectral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/utils/ColorUtils.h"
#include "catalog/ColorScience.h"
#include "tools/testscene/TestScene.h"

using namespace veluna::testscene;
using namespace veluna::testscene::spectral;

namespace {

double deltaE(uint32_t a, uint32_t b) {
    using namespace veluna::server;
    return ciede2000(rgbToLab(rgbFromHex(a)), rgbToLab(rgbFromHex(b)));
}

uint32_t encoded(const Vec3& linear) {
    uint32_t out = 0;
    for (size_t c = 0; c < 3; ++c) {
        const double v = std::clamp(linear[c], 0.0, 1.0);
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        out = out << 8 | uint32_t(std::lround(255 * e));
    }
    return out;
}

Vec3 xyzToRgb(const Vec3& xyz) {
    return {3.2404542 * xyz[0] - 1.5371385 * xyz[1] - 0.4985314 * xyz[2],
            -0.9692660 * xyz[0] + 1.8760108 * xyz[1] + 0.0415560 * xyz[2],
            0.0556434 * xyz[0] - 0.2040259 * xyz[1] + 1.0572252 * xyz[2]};
}

} // namespace

TEST(Spectral, LightsHaveTheirStatedChromaticities) {
    // The tabulated chromaticities; the daylight model and Planck's law meet them to within the
    // observer fit's few thousandths, the lamps were balanced to them exactly.
    struct Case {
        const char* light;
        double x, y, within;
    };
    const Case cases[] = {{"daylight", 0.31271, 0.32902, 0.001},
                          {"d50", 0.34567, 0.35850, 0.001},
                          {"tungsten", 0.44757, 0.40745, 0.002},
                          {"fluorescent", 0.37208, 0.37529, 1e-4},
                          {"led4000", 0.38051, 0.37683, 1e-4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        const Vec3 w = whiteOf(lightSpectrum(c.light));
        const double sum = w[0] + w[1] + w[2];
        EXPECT_NEAR(w[0] / sum, c.x, c.within);
        EXPECT_NEAR(w[1] / sum, c.y, c.within);
    }
}

TEST(Spectral, TheLampsHaveTheirLinesAndTheLedItsPump) {
    auto at = [](const Spectrum& s, double nm) { return s[size_t((nm - FIRST_NM) / STEP_NM)]; };
    const Spectrum& f = lightSpectrum("fluorescent");
    EXPECT_GT(at(f, 435), 1.5 * at(f, 425));
    EXPECT_GT(at(f, 545), 1.5 * at(f, 530));
    const Spectrum& led = lightSpectrum("led4000");
    EXPECT_GT(at(led, 450), 2 * at(led, 480));
    const Spectrum& a = lightSpectrum("tungsten");
    EXPECT_GT(at(a, 700), 3 * at(a, 420)); // a 2856 K radiator rises steadily toward the red
}

TEST(Spectral, EveryChartReflectanceHasItsColourInDaylight) {
    for (const Patch& p : chart()) {
        SCOPED_TRACE(p.name);
        const Spectrum r = reflectanceOf(p.color);
        EXPECT_GE(*std::min_element(r.begin(), r.end()), 0.0);
        EXPECT_LE(*std::max_element(r.begin(), r.end()), 1.0);
        EXPECT_LT(deltaE(encoded(xyzToRgb(xyzUnderD65(r))), p.color), 0.5);
    }
    // A grey is flat; a colour no surface can have (far outside what reflectances reach) stays
    // within the bounds.
    const Spectrum grey = reflectanceOf(0x7A7A7A);
    EXPECT_LT(*std::max_element(grey.begin(), grey.end()) -
                  *std::min_element(grey.begin(), grey.end()),
              0.01);
    const Spectrum green = reflectanceOf(0x00FF00);
    EXPECT_GE(*std::min_element(green.begin(), green.end()), 0.0);
    EXPECT_LE(*std::max_element(green.begin(), green.end()), 1.0);
}

TEST(Spectral, DaylightBalancedCamerasRenderDaylightAsItIs) {
    // Both cameras keep white white in daylight; the observer camera sees as the eye does and
    // renders every surface exactly, the phone camera's matrix (fitted on other surfaces) comes
    // within a unit or two.
    struct Case {
        const char* name;
        const Sensors& sensors;
        double medianAtMost;
    };
    const Case cases[] = {{"observer", observer(), 0.3}, {"phone", phoneSensors(), 2.0}};
    const Spectrum& d65 = lightSpectrum("daylight");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Camera camera(c.sensors);
        for (const auto& row : camera.matrix()) EXPECT_NEAR(row[0] + row[1] + row[2], 1, 1e-9);
        Spectrum one;
        one.fill(1.0);
        const Vec3 white = camera.render(camera.raw(d65, one), camera.daylightGains());
        for (double v : white) EXPECT_NEAR(v, 1, 1e-9);
        std::vector<double> e;
        for (const Patch& p : chart())
            e.push_back(deltaE(encoded(camera.render(camera.raw(d65, reflectanceOf(p.color)),
                                                     camera.daylightGains())),
                               p.color));
        std::sort(e.begin(), e.end());
        EXPECT_LT(e[e.size() / 2], c.medianAtMost);
    }
}

TEST(Spectral, TheCorrectionsLocusTableIsWhatTheSpectraGive) {
    // The white reference's table of Planckian lights, recomputed from the radiator and the
    // observer: a stale or mistyped entry shows here.
    for (const auto& entry : veluna::ColorUtils::locus()) {
        SCOPED_TRACE(entry.kelvin);
        const Vec3 white = whiteOf(planck(entry.kelvin));
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(entry.white[c], white[c], 1e-5);
        const auto m = planckToDaylight(entry.kelvin);
        for (size_t r = 0; r < 3; ++r)
            for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(entry.toDaylight[r][c], m[r][c], 1e-5);
    }
}
