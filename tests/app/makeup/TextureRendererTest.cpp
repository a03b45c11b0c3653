// The texture renderers (eyeshadow, eyebrows, blush, bronzer, foundation) with the packaged
// textures: alphas, holder structure, tint, and which parts of the face each one colours.

#include <gtest/gtest.h>

#include <functional>

#include "app/makeup/Blush.h"
#include "app/makeup/Bronzer.h"
#include "app/makeup/Eyebrows.h"
#include "app/makeup/Eyeshadow.h"
#include "app/makeup/Foundation.h"
#include "platform/display/Bitmap.h"
#include "platform/display/BitmapData.h"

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

using testing::factory;
using testing::Factory;

// Ties a kind of renderer to the model setting and the divisor that shape its alpha, so one loop
// can test all the kinds. The name appears in failure messages and is also the key by which the
// region test finds its row.
struct Area {
    const char* name;
    Factory create;
    // A pointer to member, so a test can write the setting on whichever fresh model it has just
    // built, as model.*area.offset.
    double Model::*offset;
    // The expected alpha is intensity / divisor * offset: the eyeshadow at intensity 1.3 and
    // offset 0.5 gives 1.3 / 2.5 * 0.5 = 0.26.
    double divisor;
};

const Area AREAS[] = {
    {"eyeshadow", factory<Eyeshadow>(), &Model::eyeshadow_opacity_offset, 2.5},
    {"eyebrows", factory<Eyebrows>(), &Model::eyebrows_opacity_offset, 1.5},
    {"blush", factory<Blush>(), &Model::blush_opacity_offset, 1.75},
    {"bronzer", factory<Bronzer>(), &Model::bronzer_opacity_offset, 1.75},
    {"foundation", factory<Foundation>(), &Model::foundation_opacity_offset, 1.5},
};

TEST(TextureRenderers, TexturesLoadFromTheProjectFolder) {
    for (const Area& area : AREAS) {
        Model model;
        testing::setUpModel(model);
        auto r = area.create(model);
        // Without an event loop the picture arrives inside construction.
        ASSERT_TRUE(r->texture()) << area.name;
        EXPECT_FALSE(r->texture()->empty()) << area.name;
        // A renderer starts hidden even with its picture loaded; a draw with a tracked face is
        // what shows it.
        EXPECT_FALSE(r->visible) << area.name;
    }
    Model model;
    model.project = "Veluna";
    EXPECT_EQ(TextureRenderer::texturePath(model, "blush.png"), "configs/Veluna/makeups/blush.png");
}

TEST(TextureRenderers, AlphaFromIntensityAndSetting) {
    for (const Area& area : AREAS) {
        for (double intensity : {1.0, 1.3, 110.0 / 300.0}) {
            for (double offset : {1.0, 0.5}) {
                Model model;
                testing::setUpModel(model);
                model.*area.offset = offset;
                auto r = area.create(model);
                r->draw(entry("FF0000", intensity));
                EXPECT_TRUE(r->visible);
                EXPECT_NEAR(r->alpha(), intensity / area.divisor * offset, 1e-9)
                    << area.name << " " << intensity << " " << offset;
            }
        }
    }
    // The figures as the product sheet gives them.
    Model model;
    testing::setUpModel(model);
    Eyeshadow shadow(model);
    shadow.draw(entry("FF0000", 1.3));
    // 1.3 / 2.5 = 0.52, which also needs the eyeshadow's offset to be 1 by default, as nothing
    // here sets it.
    EXPECT_NEAR(shadow.alpha(), 0.52, 1e-9);
    Foundation foundation(model);
    foundation.draw(entry("FF0000", 1.0));
    // 1 / 1.5 is 0.6667 and the figure is rounded to three places, so the tolerance has to cover a
    // gap of about 0.0003.
    EXPECT_NEAR(foundation.alpha(), 0.667, 5e-4);
}

TEST(TextureRenderers, HoldersTintedWithTheProductColour) {
    for (const Area& area : AREAS) {
        Model model;
        testing::setUpModel(model);
        auto r = area.create(model);
        r->draw(entry("3366CC"));
        // Every texel takes the colour and keeps the texture's alpha.
        const BitmapData& original = *r->texture();
        const BitmapData& tinted = *r->tintedTexture();
        for (int y = 0; y < original.height(); y += 3) {
            for (int x = 0; x < original.width(); x += 3) {
                const uint32_t a = original.getPixel32(x, y) >> 24;
                ASSERT_EQ(tinted.getPixel32(x, y) >> 24, a) << area.name;
                // Pictures store premultiplied colour, so a faint texel reads back coarsely: at
                // alpha 41 one stored step is 255 / 41, about 6, and rounding can shift a channel
                // by 3. That is the tolerance below; fainter texels would need a wider one.
                if (a > 40) {
                    ASSERT_LE(testing::colorDistance(tinted.getPixel(x, y), 0x3366CC), 3)
                        << area.name;
                }
            }
        }
        // Both holders show the tinted picture.
        for (int i = 0; i < r->numHolders(); ++i) {
            // The cast is unchecked and relies on a holder's first child being a Bitmap. Comparing
            // the pointers demands the same picture object, not merely equal pixels.
            const auto& image = static_cast<const Bitmap&>(*r->holder(i)->getChildAt(0));
            EXPECT_EQ(image.bitmapData(), r->tintedTexture()) << area.name;
        }
    }
    // A list of two colours: the eyeshadow draws the first.
    Model model;
    testing::setUpModel(model);
    Eyeshadow shadow(model);
    shadow.draw(Value::list({Value::list({"00FF00", "0000FF"}), 1.0, 4, ""}));
    EXPECT_EQ(shadow.tintColor(), 0x00FF00u);
    // A new colour in a later frame re-tints.
    shadow.draw(entry("0000FF"));
    EXPECT_EQ(shadow.tintColor(), 0x0000FFu);
}

// The image node inside a holder.
const Node& imageOf(const TextureRenderer& r, int holder) {
    return *r.holder(holder)->getChildAt(0);
}

TEST(TextureRenderers, ImageNodesAnchoredAndMirrored) {
    Model model;
    testing::setUpModel(model);
    Eyeshadow shadow(model);
    ASSERT_EQ(shadow.numHolders(), 2);
    // The two placements are reflections of each other about the holder's origin. For a picture of
    // width w, holder 0 covers -107 to w - 107, while holder 1, starting at 107 with scale -1,
    // covers 107 - w to 107.
    EXPECT_DOUBLE_EQ(imageOf(shadow, 0).x(), -107);
    EXPECT_DOUBLE_EQ(imageOf(shadow, 0).y(), -66);
    EXPECT_DOUBLE_EQ(imageOf(shadow, 0).scaleX(), 1);
    EXPECT_DOUBLE_EQ(imageOf(shadow, 1).x(), 107);
    EXPECT_DOUBLE_EQ(imageOf(shadow, 1).y(), -66);
    EXPECT_DOUBLE_EQ(imageOf(shadow, 1).scaleX(), -1);

    Eyebrows brows(model);
    const double w = brows.texture()->width(), h = brows.texture()->height();
    // The brow picture ends at the holder's origin, covering -w to 0, and its mirrored twin covers
    // 0 to w. The y of -h / 2 centres both vertically on the origin.
    EXPECT_DOUBLE_EQ(imageOf(brows, 0).x(), -w);
    EXPECT_DOUBLE_EQ(imageOf(brows, 0).y(), -h / 2);
    EXPECT_DOUBLE_EQ(imageOf(brows, 1).x(), w);
    EXPECT_DOUBLE_EQ(imageOf(brows, 1).scaleX(), -1);

    // The cheeks' images are both unmirrored: the right holder mirrors by its own scale.
    Blush blush(model);
    for (int i : {0, 1}) {
        EXPECT_DOUBLE_EQ(imageOf(blush, i).x(), -blush.texture()->width() / 2.0);
        EXPECT_DOUBLE_EQ(imageOf(blush, i).scaleX(), 1);
    }
    // The mirroring sits on the holder here, so its scale is read only after a draw has placed the
    // holder on the face.
    blush.draw(entry("FF0000"));
    EXPECT_LT(blush.holder(1)->scaleX(), 0);
    Foundation foundation(model);
    EXPECT_EQ(foundation.numHolders(), 1);
    // All share one picture.
    EXPECT_EQ(static_cast<const Bitmap&>(imageOf(shadow, 0)).bitmapData(),
              static_cast<const Bitmap&>(imageOf(shadow, 1)).bitmapData());
}

// The expected effect of one renderer on sample spots of the face. The area must equal a name in
// AREAS, because the lookup dereferences its result directly.
struct Region {
    const char* area;
    std::vector<Point> colours;   // spots that must change
    std::vector<Point> untouched; // spots that must not
};

std::vector<Point> join(std::initializer_list<std::vector<Point>> parts) {
    std::vector<Point> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Turns spot arrays of differing lengths into one type, so that join can take them together.
template <size_t N> std::vector<Point> v(const std::array<Point, N>& a) {
    return {a.begin(), a.end()};
}

TEST(TextureRenderers, EachAreaColoursItsOwnRegionOnly) {
    const std::vector<Point> eyesLipsBackground =
        join({v(Spots::EYE_WHITES), v(Spots::PUPILS), v(Spots::LIPS), v(Spots::BACKGROUND)});
    // A group of spots in neither list is left unchecked: the eyeshadow and foundation rows say
    // nothing of the brows, and the blush and bronzer rows nothing of the forehead.
    const Region regions[] = {
        {"eyeshadow", v(Spots::LIDS),
         join({eyesLipsBackground, v(Spots::CHEEKS), v(Spots::FOREHEAD)})},
        {"eyebrows", v(Spots::BROWS),
         join({eyesLipsBackground, v(Spots::LIDS), v(Spots::CHEEKS), v(Spots::FOREHEAD)})},
        {"blush", v(Spots::CHEEKS), join({eyesLipsBackground, v(Spots::LIDS), v(Spots::BROWS)})},
        {"bronzer", v(Spots::CHEEKS), join({eyesLipsBackground, v(Spots::LIDS), v(Spots::BROWS)})},
        {"foundation", join({v(Spots::CHEEKS), v(Spots::FOREHEAD), v(Spots::LIDS)}),
         eyesLipsBackground},
    };
    for (const Region& region : regions) {
        const Area& area = *std::find_if(std::begin(AREAS), std::end(AREAS), [&](const Area& a) {
            return std::string(a.name) == region.area;
        });
        Model model;
        testing::setUpModel(model);
        auto r = area.create(model);
        // Pure green moves all three channels away from grey. At offset 1 the eyeshadow, with the
        // largest divisor, has alpha 0.52 and can lower red by at most 128 * 0.52, about 67. The
        // threshold of 20 therefore asks for a texture opacity of roughly 0.3 at each coloured
        // spot.
        r->draw(entry("00FF00", 1.3));
        const auto picture = renderOver(*r);
        for (const Point& p : region.colours) {
            EXPECT_GT(colorDistance(pixelAt(*picture, p), GREY), 20)
                << region.area << " at " << p.x << "," << p.y;
        }
        for (const Point& p : region.untouched) {
            EXPECT_LE(colorDistance(pixelAt(*picture, p), GREY), 1)
                << region.area << " at " << p.x << "," << p.y;
        }
        // The same frame drawn again gives the same pixels.
        r->draw(entry("00FF00", 1.3));
        const auto again = renderOver(*r);
        // Compares whole pixel words over the full picture, so 480 * 640 has to stay in step with
        // renderOver's default size. It would catch a draw that builds on the placement or tint
        // left by the one before.
        EXPECT_TRUE(std::equal(picture->data(), picture->data() + 480 * 640, again->data()))
            << region.area;
    }
}

TEST(TextureRenderers, RightSideMirrorsTheLeftOnASymmetricFace) {
    for (const Area& area : AREAS) {
        if (std::string(area.name) == "foundation") {
            continue; // one holder: nothing is mirrored
        }
        Model model;
        testing::setUpModel(model);
        auto r = area.create(model);
        r->draw(entry("FF00FF", 1.3));
        const auto picture = renderOver(*r);
        int worst = 0;
        for (int y = 0; y < 640; ++y) {
            // Column x is compared with column 479 - x, so 0 pairs with 479 and 239 with 240, and
            // each pair is visited once. This holds only for a face that is symmetric about the
            // middle of the 480-pixel screen.
            for (int x = 0; x < 240; ++x) {
                worst = std::max(
                    worst, colorDistance(picture->getPixel(x, y), picture->getPixel(479 - x, y)));
            }
        }
        EXPECT_LE(worst, 3) << area.name;
    }
}

TEST(TextureRenderers, BlushAndBronzerShareThePictureEachInItsOwnColour) {
    Model model;
    testing::setUpModel(model);
    auto layers = make<Node>();
    auto blush = std::make_shared<Blush>(model);
    auto bronzer = std::make_shared<Bronzer>(model);
    layers->addChild(blush);
    layers->addChild(bronzer);
    // The sizes are asserted first because the comparison below reads the same number of texels
    // from both buffers.
    ASSERT_EQ(blush->texture()->width(), bronzer->texture()->width());
    ASSERT_EQ(blush->texture()->height(), bronzer->texture()->height());
    const size_t texels = size_t(blush->texture()->width()) * blush->texture()->height();
    EXPECT_TRUE(std::equal(blush->texture()->data(), blush->texture()->data() + texels,
                           bronzer->texture()->data()));
    blush->draw(entry("FF0000"));
    bronzer->draw(entry("0000FF"));
    // The source pixels are equal but the tinted pictures must be separate objects; with a shared
    // one, the bronzer's tint would recolour the blush as well.
    EXPECT_NE(blush->tintedTexture(), bronzer->tintedTexture());
    EXPECT_EQ(blush->tintColor(), 0xFF0000u);
    EXPECT_EQ(bronzer->tintColor(), 0x0000FFu);
    // Both layers show on the cheeks: the blush's red stays visible under the bronzer's blue.
    const auto both = renderOver(*layers);
    // Hiding the blush without drawing again leaves the bronzer exactly as it was, so the two
    // pictures differ only by the blush.
    blush->visible = false;
    const auto bronzerOnly = renderOver(*layers);
    for (const Point& p : Spots::CHEEKS) {
        const uint32_t c = pixelAt(*both, p), b = pixelAt(*bronzerOnly, p);
        // Where the texture is opaque and the offsets are 1, both alphas are 1 / 1.75 = 0.571. The
        // blush lifts red from 128 to about 201 and the bronzer's blue cuts that to about 86,
        // against 55 for the bronzer alone. The margin of 10 leaves room for a partly transparent
        // texture.
        EXPECT_GT(int((c >> 16) & 0xFF), int((b >> 16) & 0xFF) + 10) << p.x;
        EXPECT_GT(int(c & 0xFF), int(GREY & 0xFF) + 10) << p.x;
    }
}

TEST(TextureRenderers, NothingShowsWithoutATexture) {
    for (const Area& area : AREAS) {
        Model model;
        testing::setUpModel(model);
        auto r = area.create(model);
        r->setTexture(nullptr);
        r->draw(entry("FF0000", 1.3));
        // Visibility follows the face and not the picture: the renderer counts as shown although
        // it has nothing to paint.
        EXPECT_TRUE(r->visible);
        const auto picture = renderOver(*r);
        for (const Point& p : join({v(Spots::LIDS), v(Spots::CHEEKS), v(Spots::BROWS)})) {
            EXPECT_EQ(pixelAt(*picture, p), GREY) << area.name;
        }
    }
}

TEST(TextureRenderers, NoFaceYetDrawsNothing) {
    for (const Area& area : AREAS) {
        Model model;
        // An empty point list stands for a face not tracked yet. The project is still set, so the
        // missing points are the only difference from the other tests.
        testing::setUpModel(model, {});
        auto r = area.create(model);
        r->draw(entry("FF0000"));
        EXPECT_FALSE(r->visible) << area.name;
        const auto picture = renderOver(*r);
        EXPECT_EQ(pixelAt(*picture, {0, 0}), GREY) << area.name;
        EXPECT_EQ(pixelAt(*picture, {240, 320}), GREY) << area.name;
    }
}

} // namespace
} // namespace veluna
