// The texture warp that follows the face: the triangulation, the piecewise-affine warp, and the
// texture renderers placed by it in the true-colour rendering (holes on a turned face's eyes).

#include <gtest/gtest.h>

#include <cmath>

#include "app/makeup/Blush.h"
#include "app/makeup/Eyeshadow.h"
#include "app/makeup/Foundation.h"
#include "app/makeup/MeshWarp.h"

#include "FaceFixture.h"
#include "RenderHelpers.h"

namespace veluna {
namespace {

using makeup::Triangle;
using testing::GREY;
using testing::pixelAt;
using testing::renderOver;
using testing::Spots;

double signedArea(const std::vector<Point>& p, const Triangle& t) {
    const Point &a = p[size_t(t[0])], &b = p[size_t(t[1])], &c = p[size_t(t[2])];
    return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
}

TEST(MeshWarp, TriangulationTilesTheHullWithEmptyCircles) {
    std::vector<Point> grid;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            grid.push_back({x * 10.0 + (y % 2) * 3.0, y * 9.0 + (x % 3)});
        }
    }
    grid.push_back(grid[7]); // a repeated point joins no triangle
    for (const std::vector<Point>& pts : {grid, testing::frontalFace()}) {
        const std::vector<Triangle> tris = makeup::delaunay(pts);
        ASSERT_FALSE(tris.empty());
        for (const Triangle& t : tris) {
            EXPECT_NE(signedArea(pts, t), 0.0);
            for (int i : t) EXPECT_LT(size_t(i), pts.size());
        }
        // No point lies inside another triangle's circumcircle (by more than rounding).
        for (const Triangle& t : tris) {
            const Point &a = pts[size_t(t[0])], &b = pts[size_t(t[1])], &c = pts[size_t(t[2])];
            const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
            const double ux =
                ((a.x * a.x + a.y * a.y) * (b.y - c.y) + (b.x * b.x + b.y * b.y) * (c.y - a.y) +
                 (c.x * c.x + c.y * c.y) * (a.y - b.y)) /
                d;
            const double uy =
                ((a.x * a.x + a.y * a.y) * (c.x - b.x) + (b.x * b.x + b.y * b.y) * (a.x - c.x) +
                 (c.x * c.x + c.y * c.y) * (b.x - a.x)) /
                d;
            const double r = std::hypot(a.x - ux, a.y - uy);
            for (const Point& p : pts) EXPECT_GE(std::hypot(p.x - ux, p.y - uy), r - 1e-6);
        }
    }
    // The grid's triangles cover its hull once: their areas add up to it (the hull of this grid
    // is its outer rows and columns).
    double sum = 0;
    for (const Triangle& t : makeup::delaunay(grid)) sum += std::abs(signedArea(grid, t));
    EXPECT_GT(sum, 0.9 * 50.0 * 36.0);
}

// A picture whose alpha is a diagonal ramp, as an alpha picture.
makeup::AlphaPicture ramp(int w, int h) {
    BitmapData b(w, h, Transparency::Transparent, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t a = uint32_t((x * 5 + y * 3) % 256);
            b.setPixel32(x, y, a << 24 | 0xFFFFFF);
        }
    }
    return makeup::AlphaPicture(b);
}

makeup::AlphaColors greys() {
    makeup::AlphaColors c{};
    for (uint32_t a = 0; a < 256; ++a) c[a] = a << 24 | a << 16 | a << 8 | a;
    return c;
}

TEST(MeshWarp, LandmarksOntoThemselvesKeepThePicture) {
    const makeup::AlphaPicture source = ramp(48, 40);
    std::vector<Point> pts{{0, 0}, {48, 0}, {48, 40}, {0, 40}, {20, 15}, {30, 28}, {10, 30}};
    const std::vector<Triangle> tris = makeup::delaunay(pts);
    BitmapData target(48, 40, Transparency::Transparent, 0xFFFFFFFF);
    makeup::warpMeshInto(source, pts, pts, tris, Rect{0, 0, 48, 40}, greys(), target);
    int off = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x) {
            off += std::abs(int(target.getPixel32(x, y) >> 24) - int(source.row(y)[x])) > 1;
        }
    }
    EXPECT_EQ(off, 0);
    // (Within one level of alpha: the weights are cut to 256ths.) A mirrored placement turns every
    // triangle the other way: only the mirrored warp draws it.
    std::vector<Point> mirrored = pts;
    for (Point& p : mirrored) p.x = 48 - p.x;
    makeup::warpMeshInto(source, pts, mirrored, tris, Rect{0, 0, 48, 40}, greys(), target);
    EXPECT_EQ(target.getPixel32(30, 20), 0u) << "folded triangles are skipped";
    makeup::warpMeshInto(source, pts, mirrored, tris, Rect{0, 0, 48, 40}, greys(), target, true);
    EXPECT_EQ(target.getPixel32(47 - 10, 20) >> 24, source.row(20)[10]);
}

// The test face turned by `degrees` about its nose and its right half squeezed, as a head
// turned away to its right shows it.
Point turnPoint(Point p, double degrees) {
    const Point c{240, 360};
    if (p.x > c.x) p.x = c.x + (p.x - c.x) * 0.7;
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const Point d = p - c;
    return {c.x + d.x * std::cos(r) - d.y * std::sin(r),
            c.y + d.x * std::sin(r) + d.y * std::cos(r)};
}

std::vector<Point> turnedFace(double degrees) {
    std::vector<Point> p = testing::frontalFace();
    for (Point& q : p) q = turnPoint(q, degrees);
    return p;
}

TEST(MeshWarp, TurnedFaceKeepsTheFoundationOffEyesBrowsAndLips) {
    for (double degrees : {0.0, 30.0, -20.0}) {
        Model model;
        testing::setUpModel(model, turnedFace(degrees));
        model.makeupRendering = Model::MakeupRendering::TrueColour;
        Foundation foundation(model);
        foundation.draw(testing::entry("C68642"));
        ASSERT_TRUE(foundation.screenImage(0)->visible) << degrees;
        EXPECT_FALSE(foundation.holder(0)->visible);
        const auto picture = renderOver(foundation);
        std::vector<Point> bare;
        for (Point p : Spots::EYE_WHITES) bare.push_back(p);
        for (Point p : Spots::PUPILS) bare.push_back(p);
        for (Point p : Spots::BROWS) bare.push_back(p);
        for (Point p : Spots::LIPS) bare.push_back(p);
        for (Point p : bare) {
            const Point q = turnPoint(p, degrees);
            EXPECT_EQ(pixelAt(*picture, q), GREY) << degrees << ": " << p.x << "," << p.y;
        }
        for (Point p : Spots::CHEEKS) {
            const Point q = turnPoint(p, degrees);
            EXPECT_GT(testing::colorDistance(pixelAt(*picture, q), GREY), 10)
                << degrees << ": " << p.x << "," << p.y;
        }
        // Back to classic: the holder draws again, the warped picture hides.
        model.makeupRendering = Model::MakeupRendering::Classic;
        foundation.draw(testing::entry("C68642"));
        EXPECT_TRUE(foundation.holder(0)->visible || foundation.screenImage(0)->visible);
    }
}

TEST(MeshWarp, SoftBandCoversAlongItsLineAndFadesOverTheFeather) {
    // A line from (0, 0) to (100, 0), 10 to either side at its start, 20 at its end, feathered
    // over 4.
    const makeup::SoftBand band{{{0, 0}, {100, 0}}, {10, 20}, 4};
    struct Case {
        Point at;
        double cover;
    } cases[] = {
        {{50, 0}, 1.0},   // on the line
        {{0, -10}, 1.0},  // at the edge of the start
        {{0, -12}, 0.5},  // halfway through the feather
        {{0, -14}, 0.0},  // past the feather
        {{50, 16}, 0.75}, // the radius grows along the line: 15 at the middle
        {{-12, 0}, 0.5},  // beyond the start, the band rounds off
        {{121, 0}, 0.75}, // and beyond the end by its own radius
        {{100, 30}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(makeup::bandCover(band, c.at), c.cover, 1e-9) << c.at.x << "," << c.at.y;
    EXPECT_EQ(makeup::bandCover(makeup::SoftBand{}, {0, 0}), 0.0) << "an empty band covers nothing";

    // Cleared out of a picture: full cover leaves nothing, the feather part of the pixel.
    BitmapData picture(40, 10, Transparency::Transparent, 0);
    picture.fillRect(picture.rect(), 0xFF808080u);
    makeup::clearBands({makeup::SoftBand{{{20.5, 0.5}}, {2.0}, 4.0}}, picture, 40, 10);
    EXPECT_EQ(picture.getPixel32(20, 0), 0u);
    EXPECT_NEAR(double(picture.getPixel32(24, 0) >> 24), 128.0, 1.0) << "half kept";
    EXPECT_EQ(picture.getPixel32(30, 0), 0xFF808080u);
}

TEST(MeshWarp, FoundationKeepsTheBrowHairsAroundTheBrowPointsBare) {
    // The brow's points trace its middle: hairs lie a little above and below them, and beyond its
    // ends. Those stay bare, the forehead further up is covered.
    const std::vector<Point> face = turnedFace(20.0);
    Model model;
    testing::setUpModel(model, face);
    model.makeupRendering = Model::MakeupRendering::TrueColour;
    Foundation foundation(model);
    foundation.draw(testing::entry("C68642"));
    const auto picture = renderOver(foundation);
    for (bool left : {true, false}) {
        const size_t b = left ? 21 : 15;
        const size_t eyeOuter = left ? 27 : 32, eyeInner = left ? 29 : 34;
        const double eye =
            std::hypot(face[eyeInner].x - face[eyeOuter].x, face[eyeInner].y - face[eyeOuter].y);
        // Up, across the brow.
        const Point along = face[b + 3] - face[b];
        const double len = std::hypot(along.x, along.y);
        const Point up{along.y / len, -along.x / len};
        const Point n = left ? up : Point{-up.x, -up.y};
        const Point top = face[b + 1], bottom = face[b + 5];
        struct Case {
            Point at;
            bool bare;
        } cases[] = {
            {top + n * (0.08 * eye), true},
            {bottom - n * (0.08 * eye), true},
            {face[b] - along * (0.06 * eye / len), true}, // past the outer end
            {top + n * (0.5 * eye), false},
        };
        for (const Case& c : cases) {
            const bool bare = pixelAt(*picture, c.at) == GREY;
            EXPECT_EQ(bare, c.bare) << left << ": " << c.at.x << "," << c.at.y;
        }
    }
}

TEST(MeshWarp, TurnedFaceKeepsBlushOnTheCheeksAndShadowOnTheLids) {
    int classicFlush = 0;
    Model model;
    testing::setUpModel(model, turnedFace(30.0));
    model.makeupRendering = Model::MakeupRendering::TrueColour;
    Blush blush(model);
    blush.draw(testing::entry("E0607E"));
    Eyeshadow shadow(model);
    shadow.draw(testing::entry("7A4FA0"));
    const auto cheeks = renderOver(blush);
    const auto lids = renderOver(shadow);
    for (Point p : Spots::CHEEKS) {
        EXPECT_GT(testing::colorDistance(pixelAt(*cheeks, turnPoint(p, 30.0)), GREY), 10) << p.x;
    }
    for (Point p : Spots::LIDS) {
        EXPECT_GT(testing::colorDistance(pixelAt(*lids, turnPoint(p, 30.0)), GREY), 5) << p.x;
    }
    for (Point p : Spots::PUPILS) {
        EXPECT_EQ(pixelAt(*lids, turnPoint(p, 30.0)), GREY) << p.x;
    }
    // The flush is stronger than the classic one on the same (level) face.
    for (auto rendering : {Model::MakeupRendering::Classic, Model::MakeupRendering::TrueColour}) {
        Model level;
        testing::setUpModel(level);
        level.makeupRendering = rendering;
        Blush b(level);
        b.draw(testing::entry("E0607E"));
        const int flush = testing::colorDistance(pixelAt(*renderOver(b), Spots::CHEEKS[0]), GREY);
        if (rendering == Model::MakeupRendering::Classic) {
            EXPECT_GT(flush, 5);
            classicFlush = flush;
        } else {
            EXPECT_GT(flush, classicFlush * 1.5) << classicFlush;
        }
    }
}

// A warped picture is kept while the face moves less than a fraction of a screen pixel; any
// larger move, or another colour, warps it again: what shows is always what a renderer drawing
// the face afresh shows, within the kept picture's fraction of a pixel.
TEST(MeshWarp, KeptPictureOnlyWhileTheFaceBarelyMoves) {
    struct Case {
        const char* label;
        Point shift;        // every landmark moved by this (screen pixels)
        const char* colour; // the second draw's colour
        bool kept;          // the first draw's picture stands
    };
    const Case cases[] = {
        {"still", {0, 0}, "C68642", true},
        {"jitter", {0.1, -0.15}, "C68642", true},
        {"moved", {6, 3}, "C68642", false},
        {"just past the limit", {0.3, 0}, "C68642", false},
        {"other colour", {0.1, 0}, "5A3A2A", false},
    };
    for (const Case& c : cases) {
        // Landmarks on pixel centres, so that the jitter leaves the placements' whole-unit
        // distances as they are.
        std::vector<Point> face = turnedFace(20.0);
        for (Point& p : face) p = {std::floor(p.x) + 0.5, std::floor(p.y) + 0.5};
        Model model;
        testing::setUpModel(model, face);
        model.makeupRendering = Model::MakeupRendering::TrueColour;
        Blush blush(model);
        blush.draw(testing::entry("C68642"));
        const auto first = renderOver(blush);
        for (Point& p : model.pts) p = p + c.shift;
        blush.draw(testing::entry(c.colour));
        const auto second = renderOver(blush);
        // A renderer that never saw the first face.
        Blush fresh(model);
        fresh.draw(testing::entry(c.colour));
        const auto expected = c.kept ? first : renderOver(fresh);
        int differ = 0;
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 480; ++x)
                differ += second->getPixel(x, y) != expected->getPixel(x, y);
        EXPECT_EQ(differ, 0) << c.label;
    }
}

} // namespace
} // namespace veluna
