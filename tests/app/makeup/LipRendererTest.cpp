// The lip renderers: quarter-resolution even-odd lip shape, blur, alphas and gloss highlights.

#include <gtest/gtest.h>

#include "app/makeup/Lipgloss.h"
#include "app/makeup/Lipstick.h"

#include "FaceFixture.h"
#include "RenderHelpers.h"

namespace veluna {
namespace {

using testing::colorDistance;
using testing::entry;
using testing::GREY;
using testing::mix;
using testing::pixelAt;
using testing::renderOver;

// Lips twice the fixture's size about the mouth, so the quarter-resolution picture has a wide
// fully covered interior.
std::vector<Point> bigLips(bool open = false) {
    return testing::scaled(open ? testing::openMouthFace() : testing::frontalFace(), 2.0,
                           {240, 430});
}

TEST(LipRenderers, AlphaFollowsIntensityAndSetting) {
    struct Case {
        bool gloss;
        double intensity;
        double offset;
        double rendererAlpha;  // a node's alpha stops at 1
        double colorAlpha;     // renderer x colour image node
        double highlightAlpha; // renderer x highlight fill
    };
    const Case cases[] = {
        {false, 1.0, 1.0, 0.6, 0.3, 0},
        {false, 1.3, 1.0, 0.78, 0.39, 0},
        {true, 1.0, 1.0, 0.85, 0.255, 0.17},
        {true, 1.3, 1.0, 1.0, 0.3315, 0.221},
        {false, 1.0, 0.5, 0.3, 0.15, 0},
        {true, 1.0, 1.5, 1.0, 0.3825, 0.255},
        {true, 110.0 / 300.0, 1.0, 0.85 * 110.0 / 300.0, 0.255 * 110.0 / 300.0,
         0.17 * 110.0 / 300.0},
    };
    for (const Case& c : cases) {
        Model model;
        testing::setUpModel(model);
        model.lipstick_opacity_offset = model.lipgloss_opacity_offset = c.offset;
        std::unique_ptr<LipRenderer> r;
        if (c.gloss) {
            r = std::make_unique<Lipgloss>(model);
        } else {
            r = std::make_unique<Lipstick>(model);
        }
        EXPECT_FALSE(r->visible);
        r->draw(entry("FF0000", c.intensity));
        EXPECT_TRUE(r->visible);
        EXPECT_NEAR(r->alpha(), c.rendererAlpha, 1e-9);
        EXPECT_NEAR(r->alpha() * r->colorImage()->alpha(), c.colorAlpha, 1e-9);
        EXPECT_DOUBLE_EQ(r->scaleX(), 4.0);
        EXPECT_DOUBLE_EQ(r->scaleY(), 4.0);
        EXPECT_EQ(r->highlightImage() != nullptr, c.gloss);
        if (c.gloss) {
            EXPECT_NEAR(r->alpha() * r->highlightAlpha(), c.highlightAlpha, 1e-9);
        }
    }
}

TEST(LipRenderers, OffscreenSizeBySizeClass) {
    for (bool widescreen : {false, true}) {
        Model model;
        testing::setUpModel(model);
        model.isWidescreen = widescreen;
        Lipgloss gloss(model);
        EXPECT_EQ(gloss.colorImage()->bitmapData()->width(), 1); // 1 x 1 until the first draw
        gloss.draw(entry("FF0000"));
        for (const auto& image : {gloss.colorImage(), gloss.highlightImage()}) {
            EXPECT_EQ(image->bitmapData()->width(), widescreen ? 360 : 480);
            EXPECT_EQ(image->bitmapData()->height(), 640);
        }
    }
}

TEST(Lipstick, ColourAtPointThreeOverTheLipsOnly) {
    Model model;
    testing::setUpModel(model, bigLips(true));
    Lipstick lipstick(model);
    lipstick.draw(entry("FF0000"));
    const auto picture = renderOver(lipstick);
    // Lip interiors (upper and lower lip, far from every edge) carry the colour at 0.3.
    for (Point p : {Point{240, 405}, Point{216, 400}, Point{240, 472}}) {
        EXPECT_LE(colorDistance(pixelAt(*picture, p), mix(GREY, 0xFF0000, 0.3)), 2)
            << p.x << "," << p.y;
    }
    // The open mouth (inside the inner lip line) and the face around stay as they were.
    for (Point p : {Point{240, 441}, Point{220, 441}, Point{240, 330}, Point{100, 430}}) {
        EXPECT_EQ(pixelAt(*picture, p), GREY) << p.x << "," << p.y;
    }
    // The edge is softened: from the outer lip line outward the colour fades over a few pixels.
    const int inside = colorDistance(pixelAt(*picture, {240, 396}), GREY);
    const int edge = colorDistance(pixelAt(*picture, {240, 388}), GREY);
    EXPECT_GT(inside, edge);
    EXPECT_GT(edge, 0);
}

TEST(Lipstick, UnreadableColourDrawsBlack) {
    Model model;
    testing::setUpModel(model, bigLips());
    Lipstick lipstick(model);
    lipstick.draw(entry("not a colour"));
    const auto picture = renderOver(lipstick);
    EXPECT_LE(colorDistance(pixelAt(*picture, {240, 405}), mix(GREY, 0x000000, 0.3)), 2);
}

TEST(Lipgloss, PaleColourWithHighlights) {
    Model model;
    testing::setUpModel(model, bigLips());
    Lipgloss gloss(model);
    gloss.draw(entry("0000FF"));
    const auto picture = renderOver(gloss);
    const uint32_t colour = mix(GREY, 0x0000FF, 0.255);
    // Near the mouth corners no highlight lies: only the colour.
    EXPECT_LE(colorDistance(pixelAt(*picture, {170, 430}), colour), 2);
    // In the middle of the lower lip's highlight: white at 0.17 over the colour.
    EXPECT_LE(colorDistance(pixelAt(*picture, {240, 448}), mix(colour, 0xFFFFFF, 0.17)), 2);
    // The upper lip's highlight, between its top and the mouth line.
    EXPECT_LE(colorDistance(pixelAt(*picture, {240, 402}), mix(colour, 0xFFFFFF, 0.17)), 3);
}

TEST(LipRenderers, SameEntryTwiceGivesTheSamePicture) {
    Model model;
    testing::setUpModel(model);
    Lipgloss gloss(model);
    gloss.draw(entry("C02040", 1.2));
    const auto first = renderOver(gloss);
    // A frame elsewhere in between must leave nothing behind either.
    model.pts = testing::scaled(testing::frontalFace(), 1.3, {240, 320});
    gloss.draw(entry("C02040", 1.2));
    model.pts = testing::frontalFace();
    gloss.draw(entry("C02040", 1.2));
    const auto second = renderOver(gloss);
    ASSERT_EQ(first->width(), second->width());
    EXPECT_TRUE(std::equal(first->data(), first->data() + 480 * 640, second->data()));
}

TEST(LipRenderers, GlossHiddenByTheCompositorShowsOnlyTheLipstick) {
    // The compositor's switch between the two: the gloss layer is hidden before the lipstick
    // draws, and keeps its last pictures for when it is shown again.
    Model model;
    testing::setUpModel(model, bigLips());
    auto layers = make<Node>();
    auto lipstick = std::make_shared<Lipstick>(model);
    auto gloss = std::make_shared<Lipgloss>(model);
    layers->addChild(lipstick);
    layers->addChild(gloss);
    gloss->draw(entry("0000FF"));
    const auto glossPicture = gloss->colorImage()->bitmapData();
    gloss->visible = false;
    lipstick->draw(entry("FF0000"));
    const auto picture = renderOver(*layers);
    EXPECT_LE(colorDistance(pixelAt(*picture, {240, 448}), mix(GREY, 0xFF0000, 0.3)), 2);
    EXPECT_EQ(gloss->colorImage()->bitmapData(), glossPicture);

    // Applied again, the gloss redraws for the face of that frame: nothing of the old lips stays.
    model.pts = bigLips(); // the mouth moved up by 100
    for (Point& q : model.pts) {
        q.y -= 100;
    }
    lipstick->visible = false;
    gloss->visible = true;
    gloss->draw(entry("0000FF"));
    const auto again = renderOver(*layers);
    EXPECT_EQ(pixelAt(*again, {240, 448}), GREY);
    EXPECT_LE(
        colorDistance(pixelAt(*again, {240, 348}), mix(mix(GREY, 0x0000FF, 0.255), 0xFFFFFF, 0.17)),
        2);
}

TEST(LipRenderers, NoFaceYetDrawsNothing) {
    Model model;
    Lipstick lipstick(model);
    lipstick.draw(entry("FF0000"));
    const auto picture = renderOver(lipstick);
    EXPECT_EQ(pixelAt(*picture, {240, 430}), GREY);
}

} // namespace
} // namespace veluna
