// The true-colour lips: CIELAB pixels, the finish table, the lip mask from the landmarks, the
// recolour that keeps the lip's texture, and the lip renderers drawing it over a camera picture.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "app/makeup/LabPixels.h"
#include "app/makeup/LipFinish.h"
#include "app/makeup/LipMask.h"
#include "app/makeup/LipRecolour.h"
#include "app/makeup/Lipgloss.h"
#include "app/makeup/Lipstick.h"
#include "catalog/ColorScience.h"

#include "FaceFixture.h"
#include "RenderHelpers.h"

namespace veluna {
namespace {

using makeup::LabPixel;
using makeup::LipArea;
using makeup::LipFinish;
using makeup::LipMask;
using testing::entry;
using testing::pixelAt;

server::Lab exactLab(uint32_t rgb) { return server::rgbToLab(server::rgbFromHex(rgb)); }
double deltaE(uint32_t a, uint32_t b) { return server::ciede2000(exactLab(a), exactLab(b)); }

// The eight lipstick shades of the try-on measurements.
constexpr uint32_t SHADES[] = {0xC48A78, 0xE07A9A, 0xC0142A, 0x8A1E4A,
                               0xC8147E, 0x6E2A5A, 0xF06A50, 0x7A3E2E};

TEST(LabPixels, CloseToTheExactConversionAndBack) {
    for (uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x808080u, 0xC0142Au, 0x2B1A14u, 0x11EE33u,
                         0x0000FFu, 0xE8C4B0u, 0x3A2420u}) {
        const LabPixel fast = makeup::labFromRgb(rgb);
        const server::Lab exact = exactLab(rgb);
        EXPECT_NEAR(fast.L, exact.L, 0.05) << std::hex << rgb;
        EXPECT_NEAR(fast.a, exact.a, 0.05) << std::hex << rgb;
        EXPECT_NEAR(fast.b, exact.b, 0.05) << std::hex << rgb;
        EXPECT_LE(testing::colorDistance(makeup::rgbFromLab(fast), rgb), 1) << std::hex << rgb;
    }
    // Outside the gamut each channel is clamped.
    EXPECT_EQ(makeup::rgbFromLab({120.0f, 0.0f, 0.0f}), 0xFFFFFFu);
    EXPECT_EQ(makeup::rgbFromLab({-5.0f, 0.0f, 0.0f}), 0x000000u);
}

TEST(LipFinish, TypeTextsMapToOneTable) {
    const LipFinish cream = makeup::lipFinish("", LipArea::Lipstick);
    const LipFinish gloss = makeup::lipFinish("", LipArea::Lipgloss);
    struct Case {
        const char* text;
        LipArea area;
        LipFinish expected;
    };
    const LipFinish matte = makeup::lipFinish("Matte", LipArea::Lipstick);
    const LipFinish sheer = makeup::lipFinish("Sheer", LipArea::Lipstick);
    const LipFinish shimmer = makeup::lipFinish("Sparkly", LipArea::Lipstick);
    const Case cases[] = {
        {"Cream", LipArea::Lipstick, cream},      {"cream", LipArea::Lipgloss, cream},
        {"Gloss", LipArea::Lipstick, gloss},      {"Vinyl", LipArea::Lipgloss, gloss},
        {"Vinyl", LipArea::Lipstick, cream},      {"  MATTE ", LipArea::Lipgloss, matte},
        {"Soft Matte", LipArea::Lipstick, matte}, {"Pale", LipArea::Lipstick, sheer},
        {"Shimmer", LipArea::Lipgloss, shimmer},  {"Matte Sparkly", LipArea::Lipstick, matte},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeup::lipFinish(c.text, c.area), c.expected) << c.text;
    }
    // What the finishes are for: a matte covers more and shows no highlight, a sheer covers
    // least, a gloss has the strongest highlight, only a shimmer glitters, and no finish covers
    // fully at intensity 1 (the intensity's top must still strengthen it).
    EXPECT_GT(matte.opacity, cream.opacity);
    EXPECT_LT(sheer.opacity, gloss.opacity);
    // A lipstick is close to opaque; a sheer tint and a gloss let much of the lip show.
    EXPECT_GE(cream.opacity, 0.9);
    EXPECT_LT(gloss.opacity + 0.2, cream.opacity);
    EXPECT_EQ(matte.specular, 0.0);
    EXPECT_LT(matte.detail, 1.0);
    EXPECT_GT(gloss.specular, cream.specular);
    EXPECT_GT(shimmer.shimmer, 0.0);
    EXPECT_EQ(cream.shimmer + gloss.shimmer + matte.shimmer, 0.0);
    for (const char* t :
         {"Matte", "Satin", "Cream", "High Pigment", "Vibrant", "Pale", "Gloss", "Sparkly"}) {
        EXPECT_LT(makeup::lipFinish(t, LipArea::Lipstick).opacity, 1.0) << t;
    }
}

// A patch of `w` x `h` lip pixels fully covered by the mask.
LipMask fullMask(int w, int h) {
    LipMask m;
    m.width = w;
    m.height = h;
    m.cover.assign(size_t(w) * size_t(h), 1.0f);
    return m;
}

// Lightness minus its 5 x 5 mean: the fine detail of a patch.
std::vector<double> fineDetail(const std::vector<uint32_t>& px, int w, int h) {
    std::vector<double> L(px.size()), d;
    for (size_t i = 0; i < px.size(); ++i) {
        L[i] = exactLab(px[i] & 0xFFFFFF).L;
    }
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < w - 2; ++x) {
            double mean = 0;
            for (int j = -2; j <= 2; ++j) {
                for (int i = -2; i <= 2; ++i) {
                    mean += L[size_t((y + j) * w + x + i)];
                }
            }
            d.push_back(L[size_t(y * w + x)] - mean / 25.0);
        }
    }
    return d;
}

constexpr LipFinish PLAIN{1.0, 0.0, 0.0, 0.0, 1.0};

TEST(LipRecolour, AShadeOnAGreyPatchAtFullOpacityLandsOnTheShade) {
    const int w = 40, h = 24;
    const LipMask mask = fullMask(w, h);
    const std::vector<uint32_t> grey(size_t(w * h), 0x8A8A8A);
    std::vector<uint32_t> out(grey.size());
    makeup::LipRecolour recolour;
    for (uint32_t shade : SHADES) {
        recolour.apply(mask, grey.data(), w, shade, PLAIN, 1.0, out.data(), w);
        double worst = 0;
        for (uint32_t p : out) {
            EXPECT_EQ(p >> 24, 0xFFu);
            worst = std::max(worst, deltaE(p & 0xFFFFFF, shade));
        }
        EXPECT_LE(worst, 2.0) << std::hex << shade;
    }
}

TEST(LipRecolour, KeepsTheDetailAndMovesTheMeanByTheOpacity) {
    // A lip-coloured patch: a smooth shading from top to bottom and a fine grain of creases.
    const int w = 60, h = 30;
    std::vector<uint32_t> lip(size_t(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int shading = 20 * y / h;
            const int grain = ((x * 7 + y * 3) % 5 - 2) * 6 + (x % 4 == 0 ? -10 : 0);
            const int r = std::clamp(170 - shading + grain, 0, 255);
            const int g = std::clamp(100 - shading + grain, 0, 255);
            const int b = std::clamp(100 - shading + grain, 0, 255);
            lip[size_t(y * w + x)] = uint32_t(r << 16 | g << 8 | b);
        }
    }
    const LipMask mask = fullMask(w, h);
    std::vector<uint32_t> out(lip.size());
    makeup::LipRecolour recolour;
    const std::vector<double> before = fineDetail(lip, w, h);
    auto spread = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x * x;
        return std::sqrt(s / double(v.size()));
    };
    auto meanLab = [](const std::vector<uint32_t>& px) {
        server::Lab m;
        for (uint32_t p : px) {
            const server::Lab l = exactLab(p & 0xFFFFFF);
            m.L += l.L / double(px.size());
            m.a += l.a / double(px.size());
            m.b += l.b / double(px.size());
        }
        return m;
    };
    const server::Lab lipMean = meanLab(lip);
    for (uint32_t shade : SHADES) {
        for (double opacity : {0.85, 1.0}) {
            recolour.apply(mask, lip.data(), w, shade, PLAIN, opacity, out.data(), w);
            const std::vector<double> after = fineDetail(out, w, h);
            double dot = 0;
            for (size_t i = 0; i < before.size(); ++i) dot += before[i] * after[i];
            const double kept = dot / (spread(before) * spread(before) * double(before.size()));
            EXPECT_NEAR(kept, 1.0, 0.05) << std::hex << shade << " " << opacity << " detail kept";
            // The mean's lightness and its colour along the shade's hue move `opacity` of the
            // way; what it has across that hue keeps only (1 - opacity)^2 (the gamut and rounding
            // leave a little).
            const server::Lab m = meanLab(out), s = exactLab(shade);
            const double chroma = std::hypot(s.a, s.b), ua = s.a / chroma, ub = s.b / chroma;
            const double along = lipMean.a * ua + lipMean.b * ub;
            const double across = lipMean.b * ua - lipMean.a * ub;
            const double wantAlong = along + opacity * (chroma - along);
            const double wantAcross = across * (1.0 - opacity) * (1.0 - opacity);
            EXPECT_NEAR(m.L, lipMean.L + opacity * (s.L - lipMean.L), 2.0) << std::hex << shade;
            EXPECT_NEAR(m.a * ua + m.b * ub, wantAlong, 2.5) << std::hex << shade;
            EXPECT_NEAR(m.b * ua - m.a * ub, wantAcross, 2.0) << std::hex << shade;
        }
    }
}

TEST(LipRecolour, MoreThanFullCoverHidesTheLipsDetail) {
    // A grainy lip patch worn at full opacity and past it (the intensity's top on a near-opaque
    // finish): the colour stays the shade's, the grain shows less the more product there is.
    const int w = 40, h = 24;
    std::vector<uint32_t> lip(size_t(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t grain = uint32_t(((x * 7 + y * 3) % 5) * 8);
            lip[size_t(y * w + x)] = (150 + grain) << 16 | (90 + grain) << 8 | (90 + grain);
        }
    }
    const LipMask mask = fullMask(w, h);
    std::vector<uint32_t> out(lip.size());
    makeup::LipRecolour recolour;
    auto grain = [&](double opacity) {
        recolour.apply(mask, lip.data(), w, 0xC0142A, PLAIN, opacity, out.data(), w);
        double s = 0;
        for (double d : fineDetail(out, w, h)) s += d * d;
        return s;
    };
    const double full = grain(1.0), more = grain(1.2), most = grain(1.4);
    EXPECT_LT(more, 0.5 * full);
    EXPECT_LT(most, more);
    EXPECT_LE(deltaE(out[size_t(12 * w + 20)] & 0xFFFFFF, 0xC0142A), 2.0);
}

TEST(LipRecolour, CoverageIsTheAlphaAndNothingOutside) {
    const int w = 8, h = 4;
    LipMask mask = fullMask(w, h);
    for (int x = 0; x < w; ++x) {
        mask.cover[size_t(x)] = 0.0f;     // row 0: not lip
        mask.cover[size_t(w + x)] = 0.5f; // row 1: the feathered edge
    }
    const std::vector<uint32_t> grey(size_t(w * h), 0x808080);
    std::vector<uint32_t> out(grey.size(), 0xDEADBEEF);
    makeup::LipRecolour recolour;
    recolour.apply(mask, grey.data(), w, 0xC0142A, PLAIN, 1.0, out.data(), w);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[size_t(w)] >> 24, 128u);
    EXPECT_EQ(out[size_t(2 * w)] >> 24, 255u);
    // The flat shade without a picture: the shade at coverage x opacity.
    makeup::LipRecolour::flat(mask, 0xFF0000, 0.5, out.data(), w);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[size_t(2 * w)], 0x80800000u);
    // A mask with no lip at all leaves the picture clear.
    std::fill(mask.cover.begin(), mask.cover.end(), 0.0f);
    recolour.apply(mask, grey.data(), w, 0xC0142A, PLAIN, 1.0, out.data(), w);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0u), w * h);
}

// The test face's lips twice their size about the mouth.
std::vector<Point> bigLips(bool open) {
    return testing::scaled(open ? testing::openMouthFace() : testing::frontalFace(), 2.0,
                           {240, 430});
}

float coverAt(const LipMask& m, Point p) {
    const int x = int(p.x) - m.x, y = int(p.y) - m.y;
    if (x < 0 || y < 0 || x >= m.width || y >= m.height) return 0.0f;
    return m.at(x, y);
}

TEST(LipMask, LipsCoveredOpeningAndOutsideClear) {
    LipMask mask;
    makeup::buildLipMask(bigLips(true), 480, 640, mask);
    ASSERT_FALSE(mask.empty());
    for (Point p : {Point{240, 405}, Point{216, 400}, Point{240, 472}, Point{240, 490}}) {
        EXPECT_FLOAT_EQ(coverAt(mask, p), 1.0f) << p.x << "," << p.y;
    }
    for (Point p : {Point{240, 441}, Point{220, 441}, Point{240, 370}, Point{100, 430}}) {
        EXPECT_FLOAT_EQ(coverAt(mask, p), 0.0f) << p.x << "," << p.y;
    }
    // The edge is feathered by about a pixel: along the column through the mouth centre the
    // coverage goes from 0 to 1 within three pixels.
    int partial = 0;
    for (int y = mask.y; y < 405; ++y) {
        const float c = coverAt(mask, {240, double(y)});
        if (c > 0.02f && c < 0.98f) ++partial;
    }
    EXPECT_GE(partial, 1);
    EXPECT_LE(partial, 3);
    // A closed mouth is lip from top to bottom along the middle, but for the line between the
    // lips (8 pixels at this size).
    makeup::buildLipMask(bigLips(false), 480, 640, mask);
    for (double y : {402, 408, 412, 416, 432, 440, 448, 456, 464}) {
        EXPECT_GT(coverAt(mask, {240, y}), 0.9f) << y;
    }
    EXPECT_LT(coverAt(mask, {240, 424}), 0.1f);
}

TEST(LipMask, OddPointsGiveNoMask) {
    LipMask mask;
    std::vector<Point> pts = testing::frontalFace();
    makeup::buildLipMask(std::vector<Point>(10), 480, 640, mask);
    EXPECT_TRUE(mask.empty()) << "too few points";
    pts[50].x = std::nan("");
    makeup::buildLipMask(pts, 480, 640, mask);
    EXPECT_TRUE(mask.empty()) << "a point that is not a number";
    pts = testing::scaled(testing::frontalFace(), 200.0, {240, 430});
    makeup::buildLipMask(pts, 480, 640, mask);
    EXPECT_TRUE(mask.empty()) << "lips larger than any picture";
    pts = testing::frontalFace();
    for (Point& p : pts) p.x += 5000;
    makeup::buildLipMask(pts, 480, 640, mask);
    EXPECT_TRUE(mask.empty()) << "lips outside the picture";
}

// A face-space picture (480 x 640) of `pts`'s mouth: skin, the lips drawn `lipGrowth` pixels out
// of the outer lip line (in when negative), and the opening drawn `openingShrink` pixels inside
// the tracked one, teeth on its left half and the dark inside of the mouth on its right.
struct MouthPicture {
    std::vector<Point> pts;
    double lipGrowth = 0.0;
    double openingShrink = 0.0;
    uint32_t skin = 0xC89A84;
    uint32_t lip = 0xB05A5E;
};

std::vector<uint32_t> paint(const MouthPicture& m) {
    constexpr int W = 480, H = 640;
    std::vector<uint32_t> px(size_t(W * H), m.skin);
    auto fill = [&](const std::vector<Point>& loop, auto colourAt) {
        LipMask shape;
        makeup::fillPolygons({loop}, W, H, shape);
        for (int y = 0; y < shape.height; ++y) {
            for (int x = 0; x < shape.width; ++x) {
                if (shape.at(x, y) >= 0.5f) {
                    px[size_t((shape.y + y) * W + shape.x + x)] = colourAt(shape.x + x);
                }
            }
        }
    };
    std::vector<Point> outer = makeup::outerLipLine(m.pts);
    const std::vector<Point> normals = makeup::loopNormals(outer);
    for (size_t i = 0; i < outer.size(); ++i) outer[i] = outer[i] + normals[i] * m.lipGrowth;
    fill(outer, [&](int) { return m.lip; });
    std::vector<Point> core = m.pts;
    for (auto [upper, lower] : {std::pair{65, 60}, std::pair{64, 61}, std::pair{63, 62}}) {
        core[size_t(upper)].y += m.openingShrink;
        core[size_t(lower)].y -= m.openingShrink;
    }
    const double centre = m.pts[64].x;
    fill(makeup::innerLipLine(core),
         [&](int x) { return double(x) < centre ? 0xE6E2D8u : 0x2A1618u; });
    return px;
}

// The recolour's alpha over the picture at face-space point p, and the lip mask's own cover there.
struct Worn {
    LipMask mask;
    std::vector<uint32_t> out;
    double alpha(Point p) const {
        const int x = int(p.x) - mask.x, y = int(p.y) - mask.y;
        return double(out[size_t(y * mask.width + x)] >> 24) / 255.0;
    }
    double cover(Point p) const { return coverAt(mask, p); }
};

Worn wear(const MouthPicture& m) {
    Worn w;
    makeup::buildLipMask(m.pts, 480, 640, w.mask);
    const std::vector<uint32_t> px = paint(m);
    w.out.assign(w.mask.cover.size(), 0u);
    makeup::LipRecolour recolour;
    recolour.apply(w.mask, px.data() + size_t(w.mask.y * 480 + w.mask.x), 480, 0xC0142A, PLAIN,
                   0.95, w.out.data(), w.mask.width);
    return w;
}

TEST(LipRecolour, TeethAndTheDarkInsideOfTheMouthStayBare) {
    const std::vector<Point> pts = bigLips(true);
    const Point teeth = (pts[65] + pts[60]) * 0.5, dark = (pts[63] + pts[62]) * 0.5;
    const Point upperLip = {pts[64].x, (pts[51].y + pts[64].y) / 2};
    const Point lowerLip = {pts[61].x, (pts[57].y + pts[61].y) / 2};
    struct Case {
        const char* name;
        double openingShrink;
        Point probe;
        bool coloured;
    };
    // The real opening drawn where the landmarks put it and 3 pixels inside: on its rim the
    // landmarks' opening holds lip, which is coloured, and teeth or the dark inside, which are not.
    // The landmark mask alone covers none of the rim and all of the lips.
    const Case cases[] = {
        {"teeth", 0.0, teeth, false},
        {"dark inside", 0.0, dark, false},
        {"teeth by the upper lip", 0.0, pts[64] + Point{-6, 1.5}, false},
        {"dark by the lower lip", 0.0, pts[61] + Point{6, -1.5}, false},
        {"lip on the rim above the teeth", 3.0, pts[64] + Point{-6, 1.0}, true},
        {"lip on the rim below the dark", 3.0, pts[61] + Point{6, -1.0}, true},
        {"teeth inside the rim", 3.0, teeth, false},
        // The real opening 3 pixels larger than the landmarks': its teeth and dark inside lie
        // under the landmarks' lips and stay bare there too.
        {"teeth under the upper lip's line", -3.0, pts[64] + Point{-6, -1.5}, false},
        {"dark under the lower lip's line", -3.0, pts[61] + Point{6, 1.5}, false},
        {"upper lip", 0.0, upperLip, true},
        {"lower lip", 3.0, lowerLip, true},
    };
    for (const Case& c : cases) {
        MouthPicture m;
        m.pts = pts;
        m.openingShrink = c.openingShrink;
        const Worn w = wear(m);
        if (c.coloured) EXPECT_GT(w.alpha(c.probe), 0.8) << c.name;
        else EXPECT_LT(w.alpha(c.probe), 0.05) << c.name;
    }
}

TEST(LipRecolour, TheBorderFollowsTheLipsColourByACoupleOfPixels) {
    const std::vector<Point> pts = bigLips(false);
    // Straight below the lower lip's middle, where the outer line crosses the column.
    const Point bottom = makeup::outerLipLine(pts)[6 * 9];
    const Point down{0.0, 1.0};
    struct Case {
        const char* name;
        double lipGrowth;
        uint32_t lip;
        double step; // from the line's bottom, down the column
        // Bounds of the alpha less the landmark mask's own cover there.
        double low, high;
    };
    const Case cases[] = {
        // The lips reach two pixels past the landmarks: colour follows them out.
        {"lip past the line", 2.0, 0xB05A5E, 1.5, 0.4, 1.0},
        // Far past: the line moves out by the band's width and no further.
        {"lip far past the line", 4.0, 0xB05A5E, 3.0, 0.4, 1.0},
        // The lips end two pixels inside: the skin there keeps most of its colour.
        {"skin inside the line", -2.0, 0xB05A5E, -1.0, -1.0, -0.25},
        // Lips hardly differing from the skin: the line stays where the landmarks put it.
        {"pale lips past the line", 2.0, 0xC49884, 1.5, -0.02, 0.02},
        {"pale lips inside the line", -2.0, 0xC49884, -1.0, -0.02, 0.02},
    };
    for (const Case& c : cases) {
        MouthPicture m;
        m.pts = pts;
        m.lipGrowth = c.lipGrowth;
        m.lip = c.lip;
        const Worn w = wear(m);
        const Point p = bottom + down * c.step;
        EXPECT_GE(w.alpha(p) - w.cover(p), c.low) << c.name;
        EXPECT_LE(w.alpha(p) - w.cover(p), c.high) << c.name;
        // Never more than a few pixels out.
        EXPECT_EQ(w.alpha(bottom + down * 8.0), 0.0) << c.name;
        // Wherever colour lies, the border's moved part included, it comes from the picture's
        // own pixels there: nothing much darker than the shade (the lips and skin are lighter).
        double darkest = 100.0;
        for (uint32_t p : w.out) {
            const uint32_t a = p >> 24;
            if (a < 64) continue;
            auto channel = [&](int shift) {
                return std::min(255u, ((p >> shift) & 0xFFu) * 255u / a);
            };
            darkest =
                std::min(darkest, exactLab(channel(16) << 16 | channel(8) << 8 | channel(0)).L);
        }
        EXPECT_GT(darkest, exactLab(0xC0142A).L - 8.0) << c.name;
    }
}

// A camera picture in face space (identity map): grey skin with a fine grain.
std::shared_ptr<BitmapData> grainyPicture() {
    auto pic = BitmapData::create(480, 640, Transparency::Opaque, 0xFF808080);
    for (int y = 0; y < 640; ++y) {
        for (int x = 0; x < 480; ++x) {
            const uint32_t v = uint32_t(120 + (x * 7 + y * 3) % 5 * 4);
            pic->setPixel(x, y, v << 16 | v << 8 | v);
        }
    }
    return pic;
}

TEST(TrueColorLips, RecoloursTheCameraLipsOnly) {
    auto pic = grainyPicture();
    for (bool gloss : {false, true}) {
        Model model;
        testing::setUpModel(model, bigLips(true));
        model.makeupRendering = Model::MakeupRendering::TrueColour;
        model.cameraPicture = pic;
        std::unique_ptr<LipRenderer> r;
        if (gloss) r = std::make_unique<Lipgloss>(model);
        else r = std::make_unique<Lipstick>(model);
        r->draw(entry("C0142A"));
        EXPECT_TRUE(r->visible);
        EXPECT_DOUBLE_EQ(r->alpha(), 1.0);
        EXPECT_FALSE(r->colorImage()->visible);
        ASSERT_TRUE(r->trueColorImage()->visible);
        auto screen = BitmapData::create(480, 640, Transparency::Opaque, 0);
        screen->copyPixels(*pic, pic->rect(), {0, 0});
        Renderer::render(*r, *screen);
        for (Point p : {Point{240, 405}, Point{240, 472}}) {
            EXPECT_LT(deltaE(pixelAt(*screen, p), 0xC0142A), gloss ? 25.0 : 12.0)
                << gloss << " " << p.x << "," << p.y;
        }
        // The open mouth and the skin around keep the camera's pixels.
        for (Point p : {Point{240, 441}, Point{220, 441}, Point{240, 370}, Point{100, 430}}) {
            EXPECT_EQ(pixelAt(*screen, p), pixelAt(*pic, p)) << p.x << "," << p.y;
        }
    }
}

TEST(TrueColorLips, FinishAndIntensitySetTheStrength) {
    auto pic = grainyPicture();
    auto distanceAt = [&](const char* finish, double intensity, bool camera) {
        Model model;
        testing::setUpModel(model, bigLips(false));
        model.makeupRendering = Model::MakeupRendering::TrueColour;
        if (camera) model.cameraPicture = pic;
        Lipstick lipstick(model);
        Value e = entry("C0142A", intensity);
        e.mutableList()[Model::MAKEUP_FINISH] = finish;
        lipstick.draw(e);
        auto screen = BitmapData::create(480, 640, Transparency::Opaque, 0);
        screen->copyPixels(*pic, pic->rect(), {0, 0});
        Renderer::render(lipstick, *screen);
        // The mean over a patch of the upper lip, so that the picture's grain (kept as the lip's
        // detail) does not decide.
        server::Lab mean;
        constexpr int SIDE = 5;
        for (int dy = 0; dy < SIDE; ++dy) {
            for (int dx = 0; dx < SIDE; ++dx) {
                const server::Lab l = exactLab(pixelAt(*screen, {238.0 + dx, 408.0 + dy}));
                mean.L += l.L / (SIDE * SIDE);
                mean.a += l.a / (SIDE * SIDE);
                mean.b += l.b / (SIDE * SIDE);
            }
        }
        return server::ciede2000(mean, exactLab(0xC0142A));
    };
    for (bool camera : {true, false}) {
        EXPECT_LT(distanceAt("Matte", 1.0, camera), distanceAt("Sheer", 1.0, camera)) << camera;
        EXPECT_LT(distanceAt("", 1.3, camera), distanceAt("", 1.0, camera)) << camera;
        EXPECT_LT(distanceAt("", 1.0, camera), distanceAt("", 0.25, camera)) << camera;
    }
}

TEST(TrueColorLips, BackToClassicShowsTheClassicPictures) {
    Model model;
    testing::setUpModel(model, bigLips(true));
    model.makeupRendering = Model::MakeupRendering::TrueColour;
    Lipgloss gloss(model);
    gloss.draw(entry("C0142A"));
    EXPECT_TRUE(gloss.trueColorImage()->visible);
    model.makeupRendering = Model::MakeupRendering::Classic;
    gloss.draw(entry("C0142A"));
    EXPECT_FALSE(gloss.trueColorImage()->visible);
    EXPECT_TRUE(gloss.colorImage()->visible);
    EXPECT_TRUE(gloss.highlightImage()->visible);
    EXPECT_NEAR(gloss.alpha(), 0.85, 1e-9);
}

} // namespace
} // namespace veluna
