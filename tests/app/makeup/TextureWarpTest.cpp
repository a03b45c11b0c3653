// Resampling a texture layer straight onto the screen: the result against the render's own
// resample of the same picture through the same placement, the edges, and placements that cannot
// be resampled. Then the texture renderers on a turned face, drawn through those screen pictures,
// against the same renderers drawn from their holders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "app/makeup/Blush.h"
#include "app/makeup/Eyebrows.h"
#include "app/makeup/Eyeshadow.h"
#include "app/makeup/Foundation.h"
#include "app/makeup/TextureWarp.h"
#include "platform/display/Bitmap.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"

#include "FaceFixture.h"
#include "RenderHelpers.h"

namespace veluna {
namespace {

// A 60 x 40 picture with a soft round spot, a hard-edged bar and opaque texels at the border, so
// that smooth areas, sharp steps and the picture's edge are all compared.
std::shared_ptr<BitmapData> texture() {
    auto t = BitmapData::create(60, 40, Transparency::Transparent, 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const double d = std::hypot(x - 22.0, y - 20.0) / 18.0;
            uint32_t a = uint32_t(std::clamp(1.0 - d, 0.0, 1.0) * 255.0);
            uint32_t rgb = 0xC03050;
            if (x >= 44 && x < 50) {
                a = 255;
                rgb = 0x2060E0;
            }
            if (y == 0 || x == 59) {
                a = 200;
                rgb = 0x30C040;
            }
            t->setPixel32(x, y, a << 24 | rgb);
        }
    }
    return t;
}

Matrix placement(double sx, double sy, double degrees, double x, double y) {
    Matrix m = Matrix::scaling(sx, sy);
    m.rotate(degrees * std::numbers::pi / 180.0);
    m.translate(x, y);
    return m;
}

// Premultiplied words, as the pictures store them: a faint pixel's colour is not magnified.
int channelDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {24, 16, 8, 0}) {
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return d;
}

struct WarpCase {
    const char* name;
    Matrix m;
};

TEST(TextureWarp, MatchesTheRendersOwnResample) {
    const WarpCase cases[] = {
        {"turned a little, enlarged", placement(2.0, 2.0, 6.0, 100.5, 60.25)},
        {"turned back, stretched unevenly", placement(0.7, 1.9, -20.0, 80.0, 90.0)},
        {"mirrored and turned", placement(-1.5, 1.5, 10.0, 150.0, 70.0)},
        {"a quarter turn", placement(1.0, 1.0, 90.0, 120.0, 20.0)},
        {"made smaller", placement(0.45, 0.45, 33.0, 60.0, 60.0)},
    };
    const auto source = texture();
    for (const WarpCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapData reference(240, 200, Transparency::Transparent, 0);
        reference.draw(*source, c.m, nullptr, BlendMode::Normal, nullptr, true);
        const Rect box = makeup::warpBox(*source, c.m);
        ASSERT_FALSE(box.isEmpty());
        BitmapData warped(int(box.width), int(box.height), Transparency::Transparent,
                          0xFF00FF00u); // stale content
        makeup::warpInto(*source, c.m, box, warped);
        int worst = 0, worstInside = 0;
        double total = 0;
        int count = 0;
        const Matrix inv = c.m.inverted();
        for (int y = 0; y < reference.height(); ++y) {
            for (int x = 0; x < reference.width(); ++x) {
                const int wx = x - int(box.x), wy = y - int(box.y);
                const bool inBox =
                    wx >= 0 && wy >= 0 && wx < warped.width() && wy < warped.height();
                const uint32_t got = inBox ? warped.data()[wy * warped.width() + wx] : 0u;
                const uint32_t want = reference.data()[y * reference.width() + x];
                // Nothing outside the box: the box holds every pixel the picture reaches.
                if (want != 0u) {
                    ASSERT_TRUE(inBox) << x << "," << y;
                }
                const int d = channelDistance(got, want);
                worst = std::max(worst, d);
                const Point s = inv.transformPoint({x + 0.5, y + 0.5});
                if (s.x > 1.5 && s.y > 1.5 && s.x < 58.5 && s.y < 38.5) {
                    worstInside = std::max(worstInside, d);
                }
                total += d;
                ++count;
            }
        }
        // Inside, the two bilinear resamples differ by their rounding only; at the picture's
        // edge the soft one-pixel border is approximated.
        EXPECT_LE(worstInside, 4);
        EXPECT_LE(worst, 72);
        EXPECT_LT(total / count, 0.5);
    }
}

TEST(TextureWarp, PlacementsThatCannotBeResampled) {
    const auto source = texture();
    const Matrix flat = placement(1.0, 0.0, 10.0, 5.0, 5.0);
    const Matrix huge{1e300, 0, 0, 1e300, 0, 0};
    const Matrix nan{std::nan(""), 0, 0, 1, 0, 0};
    for (const Matrix& m : {flat, huge, nan}) {
        EXPECT_TRUE(makeup::warpBox(*source, m).isEmpty());
        // Given a box anyway, the picture is only cleared.
        BitmapData out(16, 16, Transparency::Transparent, 0xFF123456u);
        makeup::warpInto(*source, m, {0, 0, 16, 16}, out);
        EXPECT_EQ(out.getPixel32(8, 8), 0u);
    }
    EXPECT_TRUE(makeup::warpBox(BitmapData(0, 0), placement(1, 1, 5, 0, 0)).isEmpty());
    // Boxes no picture could hold, or not a box at all, write nothing.
    const Rect odd[] = {
        {0, 0, 1e300, 1e300}, {0, 0, -5, 10}, {std::nan(""), 0, 10, 10}, {0, 0, std::nan(""), 10}};
    BitmapData fitting(16, 16, Transparency::Transparent, 0);
    makeup::warpInto(*source, placement(1, 1, 5, 0, 0), {0, 0, 16, 16}, fitting);
    for (const Rect& box : odd) {
        BitmapData out(16, 16, Transparency::Transparent, 0xFF123456u);
        makeup::warpInto(*source, placement(1, 1, 5, 0, 0), box, out);
        // The huge box is held to the picture; the others leave it alone.
        const uint32_t want = box.width > 1e6 ? fitting.getPixel32(15, 15) : 0xFF123456u;
        EXPECT_EQ(out.getPixel32(15, 15), want);
    }
    // A box larger than the picture written into stops at its edge.
    const Matrix m = placement(3, 3, 12, -40, -40);
    BitmapData small(8, 8, Transparency::Transparent, 0),
        large(400, 400, Transparency::Transparent, 0);
    makeup::warpInto(*source, m, {0, 0, 400, 400}, small);
    makeup::warpInto(*source, m, {0, 0, 400, 400}, large);
    int shown = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(small.getPixel32(x, y), large.getPixel32(x, y));
            shown += small.getPixel32(x, y) != 0u;
        }
    }
    EXPECT_GT(shown, 0);
}

// One colour at the alpha of texture(), premultiplied as the tinted pictures are, and the table of
// that colour at every alpha.
constexpr uint32_t TINT = 0xC03050;
std::shared_ptr<BitmapData> tinted() {
    auto t = texture();
    t->colorTransform(t->rect(), ColorTransform::tint(TINT, 1.0));
    return t;
}
makeup::AlphaColors tintColors() {
    BitmapData ramp(256, 1, Transparency::Transparent, 0);
    for (uint32_t a = 0; a < 256; ++a) ramp.setPixel32(int(a), 0, a << 24 | TINT);
    makeup::AlphaColors colors{};
    std::copy_n(ramp.data(), 256, colors.begin());
    return colors;
}

const WarpCase ALPHA_CASES[] = {
    {"turned a little, enlarged", placement(2.0, 2.0, 6.0, 100.5, 60.25)},
    {"turned back, stretched unevenly", placement(0.7, 1.9, -20.0, 80.0, 90.0)},
    {"mirrored and turned", placement(-1.5, 1.5, 10.0, 150.0, 70.0)},
    {"a quarter turn", placement(1.0, 1.0, 90.0, 120.0, 20.0)},
    {"made smaller", placement(0.45, 0.45, 33.0, 60.0, 60.0)},
    {"turned by a hair", placement(1.44, 1.44, 0.5, 40.3, 30.7)},
};

TEST(TextureWarp, AlphaWarpMatchesTheFourChannelOne) {
    const auto source = tinted();
    const makeup::AlphaPicture alpha(*source);
    const makeup::AlphaColors colors = tintColors();
    for (const WarpCase& c : ALPHA_CASES) {
        SCOPED_TRACE(c.name);
        const Rect box = makeup::warpBox(*source, c.m);
        ASSERT_FALSE(box.isEmpty());
        BitmapData want(int(box.width), int(box.height), Transparency::Transparent, 0);
        makeup::warpInto(*source, c.m, box, want);
        // A target holding an earlier picture, which it knows nothing of.
        BitmapData got(int(box.width), int(box.height), Transparency::Transparent, 0xFF00FF00u);
        makeup::WarpedRows rows;
        const Rect content = makeup::warpAlphaInto(alpha, c.m, box, colors, got, rows);
        int worst = 0;
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                const uint32_t g = got.data()[y * got.width() + x];
                const uint32_t w = want.data()[y * want.width() + x];
                // The same alpha everywhere; the colour mixed once at the end instead of per
                // channel differs by rounding.
                ASSERT_EQ(g >> 24, w >> 24) << x << "," << y;
                worst = std::max(worst, channelDistance(g, w));
                if (g != 0u) {
                    ASSERT_TRUE(content.contains(x + 0.5, y + 0.5)) << x << "," << y;
                }
            }
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(TextureWarp, AlphaWarpsIntoOnePictureLeaveOnlyTheLast) {
    const auto source = tinted();
    const makeup::AlphaPicture alpha(*source);
    const makeup::AlphaColors colors = tintColors();
    // Frame after frame into one picture, as a screen image is drawn: each leaves exactly what
    // the same warp leaves in a clear picture, whatever the one before covered.
    BitmapData kept(260, 220, Transparency::Transparent, 0);
    makeup::WarpedRows rows;
    struct Frame {
        std::string name;
        Matrix m;
        Rect box;
    };
    std::vector<Frame> frames;
    for (const WarpCase& c : ALPHA_CASES) {
        frames.push_back({c.name, c.m, makeup::warpBox(*source, c.m)});
        if (frames.size() % 3 == 2) frames.push_back({"nothing", c.m, {}}); // the layer went away
    }
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        makeup::warpAlphaInto(alpha, f.m, f.box, colors, kept, rows);
        BitmapData fresh(260, 220, Transparency::Transparent, 0);
        makeup::WarpedRows none;
        makeup::warpAlphaInto(alpha, f.m, f.box, colors, fresh, none);
        int differing = 0;
        for (int p = 0; p < 260 * 220; ++p) differing += kept.data()[p] != fresh.data()[p];
        EXPECT_EQ(differing, 0);
    }
}

using testing::factory;
using testing::Factory;

struct Area {
    const char* name;
    Factory create;
};
const Area AREAS[] = {
    {"eyeshadow", factory<Eyeshadow>()},
    {"eyebrows", factory<Eyebrows>()},
    {"blush", factory<Blush>()},
    {"foundation", factory<Foundation>()},
};

// The renderer drawn from its holders, as before the screen pictures.
std::shared_ptr<BitmapData> fromHolders(TextureRenderer& r, const Node& root) {
    std::vector<bool> shown;
    for (int i = 0; i < r.numHolders(); ++i) {
        shown.push_back(r.screenImage(i)->visible);
        r.holder(i)->visible = true;
        r.screenImage(i)->visible = false;
    }
    auto picture = testing::renderOver(root, 0x806050, 600, 800);
    for (int i = 0; i < r.numHolders(); ++i) {
        r.holder(i)->visible = !shown[size_t(i)];
        r.screenImage(i)->visible = shown[size_t(i)];
    }
    return picture;
}

TEST(TextureWarp, TurnedFaceLooksAsDrawnFromTheHolders) {
    const Point centre{240, 300};
    for (const Area& area : AREAS) {
        for (double degrees : {8.0, -15.0}) {
            SCOPED_TRACE(std::string(area.name) + " " + std::to_string(degrees));
            Model model;
            testing::setUpModel(model, testing::turned(testing::frontalFace(), degrees, centre));
            auto screen = std::make_shared<Node>();
            screen->setScale(1.25); // face space to a larger screen
            auto r = area.create(model);
            screen->addChild(r);
            r->draw(testing::entry("B03060", 1.2));
            for (int i = 0; i < r->numHolders(); ++i) {
                EXPECT_TRUE(r->screenImage(i)->visible);
                EXPECT_FALSE(r->holder(i)->visible);
            }
            const auto got = testing::renderOver(*screen, 0x806050, 600, 800);
            const auto want = fromHolders(*r, *screen);
            int worst = 0;
            for (int y = 0; y < 800; y += 2) {
                for (int x = 0; x < 600; x += 2) {
                    worst = std::max(
                        worst, testing::colorDistance(got->getPixel(x, y), want->getPixel(x, y)));
                }
            }
            EXPECT_LE(worst, 3);
            // A later frame with another colour at the same place shows the new colour.
            r->draw(testing::entry("20A040", 1.2));
            const auto recoloured = testing::renderOver(*screen, 0x806050, 600, 800);
            EXPECT_EQ(recoloured->getPixel(0, 0), 0x806050u);
            const auto recolouredWant = fromHolders(*r, *screen);
            int recolouredWorst = 0;
            for (int y = 0; y < 800; y += 4) {
                for (int x = 0; x < 600; x += 4) {
                    recolouredWorst = std::max(
                        recolouredWorst, testing::colorDistance(recoloured->getPixel(x, y),
                                                                recolouredWant->getPixel(x, y)));
                }
            }
            EXPECT_LE(recolouredWorst, 3);
            // The same points on a screen of another scale are resampled for it.
            screen->setScale(0.8);
            r->draw(testing::entry("20A040", 1.2));
            const auto rescaled = testing::renderOver(*screen, 0x806050, 600, 800);
            const auto rescaledWant = fromHolders(*r, *screen);
            int rescaledWorst = 0;
            for (int y = 0; y < 800; y += 4) {
                for (int x = 0; x < 600; x += 4) {
                    rescaledWorst = std::max(rescaledWorst,
                                             testing::colorDistance(rescaled->getPixel(x, y),
                                                                    rescaledWant->getPixel(x, y)));
                }
            }
            EXPECT_LE(rescaledWorst, 3);
            // ... and land on whole screen pixels, unscaled, so the render only blends them.
            for (int i = 0; i < r->numHolders(); ++i) {
                const Matrix m = r->screenImage(i)->concatenatedMatrix();
                EXPECT_NEAR(m.a, 1.0, 1e-9);
                EXPECT_NEAR(m.d, 1.0, 1e-9);
                EXPECT_NEAR(m.b, 0.0, 1e-9);
                EXPECT_NEAR(m.c, 0.0, 1e-9);
                EXPECT_NEAR(m.tx, std::round(m.tx), 1e-6);
                EXPECT_NEAR(m.ty, std::round(m.ty), 1e-6);
            }
        }
    }
}

TEST(TextureWarp, LayerMovedByWholePixelsKeepsItsPicture) {
    const Point centre{240, 300};
    struct Move {
        const char* name;
        Point by;
        bool resampled;
    };
    const Move moves[] = {{"whole pixels", {3, -2}, false},
                          {"a third of a pixel", {1.0 / 3, 0}, true}};
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        Model model;
        testing::setUpModel(model, testing::turned(testing::frontalFace(), 8.0, centre));
        auto screen = std::make_shared<Node>();
        screen->setScale(1.25);
        auto blush = std::make_shared<Blush>(model);
        screen->addChild(blush);
        blush->draw(testing::entry("B03060", 1.2));
        const BitmapData* before = blush->screenImage(0)->bitmapData().get();
        const uint64_t version = before->version();
        screen->setPosition(screen->x() + move.by.x, screen->y() + move.by.y);
        blush->draw(testing::entry("B03060", 1.2));
        const auto& after = blush->screenImage(0)->bitmapData();
        EXPECT_EQ(after.get() != before || after->version() != version, move.resampled);
        // What shows is what a renderer drawing there afresh shows.
        auto fresh = std::make_shared<Blush>(model);
        auto freshScreen = std::make_shared<Node>();
        freshScreen->setScale(1.25);
        freshScreen->setPosition(screen->x(), screen->y());
        freshScreen->addChild(fresh);
        fresh->draw(testing::entry("B03060", 1.2));
        const auto got = testing::renderOver(*screen, 0x806050, 600, 800);
        const auto want = testing::renderOver(*freshScreen, 0x806050, 600, 800);
        int worst = 0;
        for (int y = 0; y < 800; ++y) {
            for (int x = 0; x < 600; ++x) {
                worst = std::max(worst,
                                 testing::colorDistance(got->getPixel(x, y), want->getPixel(x, y)));
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(TextureWarp, LevelFaceKeepsTheHolders) {
    Model model;
    testing::setUpModel(model);
    Foundation foundation(model);
    foundation.draw(testing::entry("B03060"));
    EXPECT_TRUE(foundation.holder(0)->visible);
    EXPECT_FALSE(foundation.screenImage(0)->visible);
}

} // namespace
} // namespace veluna
