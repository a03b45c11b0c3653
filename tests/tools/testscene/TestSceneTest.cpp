// The test scene: its layout, its repeatability, and that its lights are ones a white card can
// undo (noise, JPEG and vignetting off, so that only the light and the camera remain).
#include "tools/testscene/TestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/utils/ColorUtils.h"
#include "catalog/ColorScience.h"

using namespace veluna;
using namespace veluna::testscene;

namespace {

double deltaE(uint32_t a, uint32_t b) {
    using namespace veluna::server;
    return ciede2000(rgbToLab(rgbFromHex(a)), rgbToLab(rgbFromHex(b)));
}

// The 30 x 30 box centred on (x, y), as the capture screen reads it.
ColorUtils::BoxLight box(const BitmapData& picture, double x, double y) {
    BitmapData b(30, 30, Transparency::Opaque, 0xFF000000);
    for (int j = 0; j < 30; ++j)
        for (int i = 0; i < 30; ++i)
            b.setPixel32(i, j, picture.getPixel32(int(x) - 15 + i, int(y) - 15 + j));
    return ColorUtils::boxLight(b);
}

// The earlier model of the light (a sensor space scaled by it), on which the first two checks
// of the card's correction were written; the spectral model has its own below.
SceneOptions clean(const std::string& light, double stops = 0,
                   SceneModel model = SceneModel::Matrix) {
    SceneOptions o;
    o.model = model;
    o.light = light;
    o.exposureStops = stops;
    o.noise = 0;
    o.vignetting = 0;
    o.jpegQuality = 0;
    return o;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

TEST(TestScene, LaysTheChartAroundTheCardAtTheCentre) {
    for (auto [w, h] : {std::pair{720, 1280}, std::pair{1536, 2048}}) {
        SceneOptions o = clean("daylight");
        o.width = w;
        o.height = h;
        const Scene s = render(o);
        EXPECT_EQ(s.picture.width(), w);
        EXPECT_EQ(s.patches.size(), chart().size());
        EXPECT_TRUE(s.card.contains(w / 2.0, h / 2.0));
        for (size_t i = 0; i < s.patches.size(); ++i) {
            const Rect& r = s.patches[i].box;
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.right() <= w && r.bottom() <= h);
            EXPECT_GE(r.width, 40);
            EXPECT_TRUE(r.intersection(s.card).isEmpty());
            for (size_t j = 0; j < i; ++j) EXPECT_TRUE(r.intersection(s.patches[j].box).isEmpty());
        }
    }
}

TEST(TestScene, IsTheSameForTheSameSeed) {
    SceneOptions o;
    o.light = "tungsten";
    const Scene a = render(o), b = render(o);
    EXPECT_EQ(encode(a, o), encode(b, o));
    o.seed = 2;
    EXPECT_NE(encode(render(o), o), encode(a, o));
}

TEST(TestScene, EveryLightTintsTheChartAndTheCardUndoesIt) {
    for (const Light& l : lights()) {
        SCOPED_TRACE(l.name);
        const Scene s = render(clean(l.name, -1));
        const auto card = box(s.picture, s.picture.width() / 2.0, s.picture.height() / 2.0);
        ASSERT_EQ(ColorUtils::checkReference(card, 0xF3F3F2), ColorUtils::ReferenceCheck::Usable);
        std::vector<double> without, with;
        for (const Patch& p : s.patches) {
            const auto b = box(s.picture, p.box.x + p.box.width / 2, p.box.y + p.box.height / 2);
            without.push_back(deltaE(b.average, p.color));
            with.push_back(
                deltaE(ColorUtils::correctByReference(b.average, card.average, 0xF3F3F2), p.color));
        }
        // One stop under is far off under any light; what the card leaves is the light's own
        // mismatch with the correction, largest under tungsten.
        EXPECT_GT(median(without), 15);
        EXPECT_LT(median(with), l.name == "tungsten" ? 3.0 : 1.5);
    }
}

TEST(TestScene, TheCardClipsOneStopOverAndTheBoxCheckSaysSo) {
    const Scene s = render(clean("daylight", 1));
    EXPECT_TRUE(box(s.picture, s.picture.width() / 2.0, s.picture.height() / 2.0).clipped());
    const Scene normal = render(clean("daylight", 0));
    EXPECT_FALSE(
        box(normal.picture, normal.picture.width() / 2.0, normal.picture.height() / 2.0).clipped());
}

TEST(TestScene, SpectralScenesTintTheChartAndTheCardTakesMostOfItBack) {
    // The card's correction on the physical scenes: nearly exact in daylight and D50, a residual
    // under the lights whose spectra differ most from daylight's (tungsten's red-heavy continuum,
    // the LED's blue pump and the gap after it), more for a phone camera than for one that sees
    // as the eye does.
    struct Case {
        CameraSensors sensors;
        const char* light;
        double withAtMost;
    };
    const Case cases[] = {
        {CameraSensors::Observer, "daylight", 0.5}, {CameraSensors::Observer, "d50", 1.2},
        {CameraSensors::Observer, "tungsten", 3.0}, {CameraSensors::Observer, "led4000", 4.0},
        {CameraSensors::Phone, "daylight", 1.0},    {CameraSensors::Phone, "d50", 1.2},
        {CameraSensors::Phone, "fluorescent", 2.0}, {CameraSensors::Phone, "tungsten", 4.5},
        {CameraSensors::Phone, "led4000", 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        SCOPED_TRACE(c.sensors == CameraSensors::Phone ? "phone" : "observer");
        SceneOptions o = clean(c.light, -1, SceneModel::Spectral);
        o.sensors = c.sensors;
        const Scene s = render(o);
        const auto card = box(s.picture, s.picture.width() / 2.0, s.picture.height() / 2.0);
        ASSERT_EQ(ColorUtils::checkReference(card, 0xF3F3F2), ColorUtils::ReferenceCheck::Usable);
        std::vector<double> without, with;
        for (const Patch& p : s.patches) {
            const auto b = box(s.picture, p.box.x + p.box.width / 2, p.box.y + p.box.height / 2);
            without.push_back(deltaE(b.average, p.color));
            with.push_back(
                deltaE(ColorUtils::correctByReference(b.average, card.average, 0xF3F3F2), p.color));
        }
        EXPECT_GT(median(without), 15);
        EXPECT_LT(median(with), c.withAtMost);
    }
}

TEST(TestScene, GreyWorldBalanceOnASpectralSceneMakesTheFrameGrey) {
    // With the camera's own balance the frame around the chart (most of the picture) comes out
    // nearly neutral under any light.
    for (const char* light : {"tungsten", "led4000", "daylight"}) {
        SCOPED_TRACE(light);
        SceneOptions o = clean(light, 0, SceneModel::Spectral);
        o.whiteBalance = WhiteBalance::GreyWorld;
        const Scene s = render(o);
        EXPECT_LT(ColorUtils::chroma(box(s.picture, 20, 20).average), 6);
    }
}
