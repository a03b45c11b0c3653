// The eyeliner: style chosen by the intensity for the following draws, overlay blend, blur by
// screen width, strength from eyeliner_opacity_offset.

#include <gtest/gtest.h>

#include "app/makeup/Eyeliner.h"

#include "FaceFixture.h"
#include "RenderHelpers.h"

namespace veluna {
namespace {

using testing::colorDistance;
using testing::entry;
using testing::GREY;
using testing::pixelAt;
using testing::renderOver;
using testing::Spots;

// Checks the eyeliner's static helpers directly, then whole draws on a prepared model. The model
// carries the landmarks, screen rectangle, opacity setting and current style; a draw uses the
// stored style and then may replace it, so the order of draws matters. Expected outlines come from
// the same shape builder the renderer offers, so they prove which style was drawn, while the tip
// test checks the geometry itself. The last test renders over plain pictures and reads pixels.
TEST(EyelinerStyle, IntensitySelectsTheStyle) {
    struct Case {
        double intensity;
        const char* expected; // from "flick"; "" = unchanged
    };
    // The values fit open bands: 0.6 lies between 0.5 and 0.75, 0.8 between 0.75 and 1.0, and so
    // on up to 1.5. A value exactly on a band's edge, or outside 0.5 to 1.5, keeps the current
    // style.
    const Case cases[] = {
        {0.6, Eyeliner::FLICK},
        {0.8, Eyeliner::THICK_FLICK},
        {0.99, Eyeliner::THICK_FLICK},
        {1.1, Eyeliner::WIDE_FLICK},
        {1.3, Eyeliner::WIDE_FLICK_SAFE},
        {1.49, Eyeliner::WIDE_FLICK_SAFE},
        {0.75, ""},
        {1.0, ""},
        {1.25, ""},
        {0.5, ""},
        {1.5, ""},
        {0.3, ""},
        {1.7, ""},
    };
    for (const Case& c : cases) {
        // Two starting styles are needed: with "flick" alone, a function that fell back to "flick"
        // would pass the unchanged cases.
        for (const char* current : {Eyeliner::FLICK, Eyeliner::WIDE_FLICK}) {
            const std::string expected = *c.expected ? c.expected : current;
            EXPECT_EQ(Eyeliner::styleFor(c.intensity, current), expected) << c.intensity;
        }
    }
}

// The outline the canvas holds, as (operation, end point) pairs.
std::vector<std::pair<Graphics::Op, Point>> outline(const Graphics& g) {
    // Segments of all paths are joined into one list, so the comparison sees operations and end
    // points but not where one path stops, nor the fill colour.
    std::vector<std::pair<Graphics::Op, Point>> out;
    for (const auto& path : g.paths()) {
        for (const auto& s : path.segments) {
            out.emplace_back(s.op, s.p);
        }
    }
    return out;
}

std::vector<std::pair<Graphics::Op, Point>> expectedOutline(const std::vector<Point>& pts,
                                                            const std::string& style) {
    Graphics g;
    g.beginFill(0x000000, 1.0);
    // Left comes before right because the lists are compared in order, and the tip lookup below
    // takes the first half as the left eye.
    Eyeliner::buildShape(g, Eyeliner::eyeRegion(pts, Eyeliner::Side::Left), style);
    Eyeliner::buildShape(g, Eyeliner::eyeRegion(pts, Eyeliner::Side::Right), style);
    g.endFill();
    return outline(g);
}

TEST(Eyeliner, DrawUsesTheStyleFromBeforeItsOwnChoice) {
    Model model;
    testing::setUpModel(model);
    Eyeliner liner(model);
    EXPECT_EQ(model.eyelinerShape, Eyeliner::FLICK);
    liner.draw(entry("101010", 1.0)); // the default intensity changes nothing
    EXPECT_EQ(model.eyelinerShape, Eyeliner::FLICK);
    // 0.8 selects the thick flick, yet this draw still shows the plain one; the choice appears
    // only in the 1.3 draw that follows.
    liner.draw(entry("101010", 0.8));
    EXPECT_EQ(outline(liner.canvas()->graphics), expectedOutline(model.pts, Eyeliner::FLICK));
    EXPECT_EQ(model.eyelinerShape, Eyeliner::THICK_FLICK);
    liner.draw(entry("101010", 1.3));
    EXPECT_EQ(outline(liner.canvas()->graphics), expectedOutline(model.pts, Eyeliner::THICK_FLICK));
    EXPECT_EQ(model.eyelinerShape, Eyeliner::WIDE_FLICK_SAFE);
    // 1.25 is a band edge, so this draw shows the style chosen by 1.3 and leaves it in place for
    // later draws.
    liner.draw(entry("101010", 1.25));
    EXPECT_EQ(outline(liner.canvas()->graphics),
              expectedOutline(model.pts, Eyeliner::WIDE_FLICK_SAFE));
    EXPECT_EQ(model.eyelinerShape, Eyeliner::WIDE_FLICK_SAFE);
}

TEST(Eyeliner, StylesDifferInTheTip) {
    const std::vector<Point> pts = testing::frontalFace();
    const auto region = Eyeliner::eyeRegion(pts, Eyeliner::Side::Left);
    // Even entries of the lid are landmarks taken unchanged, running from landmark 29 to 27; the
    // odd entries are computed between them. The right eye follows the same pattern from 34 to 32.
    EXPECT_EQ(region.e[0], pts[29]);
    EXPECT_EQ(region.e[2], pts[28]);
    EXPECT_EQ(region.e[4], pts[27]);
    EXPECT_EQ(region.e21, pts[21]);
    EXPECT_EQ(region.e24, pts[24]);
    // The lid points between the landmarks lie above the straight corner-to-top chords.
    EXPECT_LT(region.e[1].y, (pts[29].y + pts[28].y) / 2.0);
    // Y grows downward, so a smaller y means higher on the face.
    EXPECT_LT(region.e[3].y, (pts[27].y + pts[28].y) / 2.0);
    const auto right = Eyeliner::eyeRegion(pts, Eyeliner::Side::Right);
    EXPECT_EQ(right.e[0], pts[34]);
    EXPECT_EQ(right.e[4], pts[32]);
    EXPECT_EQ(right.e21, pts[15]);
    EXPECT_EQ(right.e24, pts[18]);

    auto tipOf = [&](const std::string& style) {
        const auto segments = expectedOutline(pts, style);
        // Both eyes give the same number of segments, so with n per eye the list holds 2n and
        // index n - 2 is the left eye's last but one. A change in how the shape is closed would
        // shift this index.
        return segments[segments.size() / 2 - 2].second; // the left eye's straight line to T
    };
    // The weights place the tip on the line from landmark 27 to 21: (4a + b) / 5 is one fifth of
    // the way, and (2a + b) / 3 below is one third, a longer flick.
    const Point flick = (pts[27] * 4.0 + pts[21]) * (1.0 / 5.0);
    const Point third = (pts[27] * 2.0 + pts[21]) * (1.0 / 3.0);
    EXPECT_NEAR(tipOf(Eyeliner::FLICK).x, flick.x, 1e-9);
    EXPECT_NEAR(tipOf(Eyeliner::FLICK).y, flick.y, 1e-9);
    EXPECT_NEAR(tipOf(Eyeliner::THICK_FLICK).x, third.x, 1e-9);
    // These two styles share one outline, so an outline comparison cannot tell them apart; only
    // the stored style name can.
    EXPECT_EQ(expectedOutline(pts, Eyeliner::THICK_FLICK),
              expectedOutline(pts, Eyeliner::WIDE_FLICK));
    EXPECT_NEAR(tipOf(Eyeliner::WIDE_FLICK_SAFE).y, third.y, 1e-9);
    // "wideFlickSafe" has one more corner per eye, at the midpoint of E4 and E5.
    EXPECT_EQ(expectedOutline(pts, Eyeliner::WIDE_FLICK_SAFE).size(),
              expectedOutline(pts, Eyeliner::FLICK).size() + 2);
}

TEST(Eyeliner, BlurByScreenWidth) {
    EXPECT_EQ(Eyeliner::blurAmountFor(640), 2);
    // Only exactly 640 gets the smaller blur: 639.5 is not rounded up to it, and both narrower and
    // wider screens get 4.
    for (double w : {480.0, 720.0, 639.5, 1280.0}) {
        EXPECT_EQ(Eyeliner::blurAmountFor(w), 4) << w;
    }
    struct Case {
        Rect screen;
        int blur;
    };
    // The full width is the rectangle's width plus twice its x.
    for (const Case& c :
         {Case{{0, 0, 640, 960}, 2}, Case{{10, 0, 620, 900}, 2}, Case{{0, 0, 720, 1280}, 4}}) {
        Model model;
        testing::setUpModel(model);
        // Set before the liner is built, since the blur amount is read before the first draw. The
        // second case gives 620 + 2 x 10 = 640 and so blur 2.
        model.screenRect = c.screen;
        Eyeliner liner(model);
        EXPECT_EQ(liner.blurAmount(), c.blur);
        liner.draw(entry("101010"));
        // Must hold before the first filter is read; a filter of another kind would make std::get
        // throw.
        ASSERT_EQ(liner.canvas()->filters.size(), 1u);
        const auto& blur = std::get<BlurFilter>(liner.canvas()->filters[0]);
        EXPECT_EQ(blur.blurX, c.blur);
        EXPECT_EQ(blur.blurY, c.blur);
        EXPECT_EQ(blur.quality, 1);
    }
}

TEST(Eyeliner, OverlayAtTheOpacitySetting) {
    for (double offset : {1.0, 0.5}) {
        Model model;
        testing::setUpModel(model);
        model.eyeliner_opacity_offset = offset;
        Eyeliner liner(model);
        EXPECT_TRUE(liner.visible); // on display from creation, with an empty canvas
        EXPECT_TRUE(liner.canvas()->graphics.empty());
        liner.draw(entry("FF0000", 1.3));
        // The setting acts on the canvas node while the renderer's own alpha stays 1. The
        // intensity of 1.3 picks a style but does not strengthen the colour.
        EXPECT_DOUBLE_EQ(liner.alpha(), 1.0);
        EXPECT_DOUBLE_EQ(liner.canvas()->alpha(), offset);
        EXPECT_EQ(liner.canvas()->blendMode, BlendMode::Overlay);
    }
}

TEST(Eyeliner, ColoursTheLashLineOnly) {
    Model model;
    testing::setUpModel(model);
    Eyeliner liner(model);
    liner.draw(entry("FF0000"));
    const auto picture = renderOver(liner);
    // Along the upper lash line, toward the outer corners.
    for (Point p : {Point{165, 273}, Point{315, 273}}) {
        EXPECT_GT(colorDistance(pixelAt(*picture, p), GREY), 20) << p.x << "," << p.y;
    }
    for (const auto& spots :
         {std::vector<Point>(Spots::PUPILS.begin(), Spots::PUPILS.end()),
          std::vector<Point>(Spots::LIPS.begin(), Spots::LIPS.end()),
          std::vector<Point>(Spots::CHEEKS.begin(), Spots::CHEEKS.end()),
          std::vector<Point>(Spots::BACKGROUND.begin(), Spots::BACKGROUND.end())}) {
        for (const Point& p : spots) {
            // Exact equality, with no tolerance, so even a faint spill of the blur into these
            // spots fails.
            EXPECT_EQ(pixelAt(*picture, p), GREY) << p.x << "," << p.y;
        }
    }
    // Overlay multiplies over a black picture: nothing shows there.
    const auto overBlack = renderOver(liner, 0x000000);
    EXPECT_EQ(pixelAt(*overBlack, {165, 273}), 0x000000u);
    // The same frame again gives the same pixels.
    liner.draw(entry("FF0000"));
    const auto again = renderOver(liner);
    // If a draw added to the canvas instead of replacing its outline, the second overlay could
    // come out stronger and the pixels would differ.
    EXPECT_TRUE(std::equal(picture->data(), picture->data() + 480 * 640, again->data()));
}

} // namespace
} // namespace veluna
