// A node drawn with cacheAsBitmap: the same pixels as drawn directly, the kept picture reused
// while nothing changes, and redrawn when anything in the subtree does.

#include <gtest/gtest.h>

#include "platform/display/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"

using namespace veluna;

namespace {

struct Scene {
    std::shared_ptr<Stage> stage = std::make_shared<Stage>();
    std::shared_ptr<Sprite> bar = make<Sprite>();
    std::shared_ptr<Shape> light = make<Shape>();
    std::shared_ptr<TextField> title = make<TextField>();

    Scene() {
        stage->color = 0x000000;
        bar->graphics.beginFill(0x3D1733, 0.85);
        bar->graphics.drawRect(0, 0, 100, 20);
        bar->graphics.endFill();
        light->graphics.beginFill(0xC8385C, 1.0);
        light->graphics.drawCircle(10, 10, 6);
        light->graphics.endFill();
        title->setSize(12);
        title->setColor(0xFFFFFF);
        title->setText("Scout");
        title->setX(30);
        bar->addChild(light);
        bar->addChild(title);
        bar->setPosition(5.5, 7);
        stage->addChild(bar);
    }
    BitmapData draw() {
        BitmapData out(120, 40, Transparency::Opaque, 0xFF000000);
        Renderer::render(*stage, out);
        return out;
    }
    const BitmapData* kept() const {
        return bar->renderCache ? bar->renderCache->picture.get() : nullptr;
    }
};

// Compares exactly, with no tolerance. The loops run over the size of a, so both pictures must
// have the same dimensions.
bool samePixels(const BitmapData& a, const BitmapData& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.getPixel32(x, y) != b.getPixel32(x, y)) return false;
    return true;
}

TEST(RenderCache, DrawsWhatTheTreeDrawsAndKeepsItWhileNothingChanges) {
    Scene direct, cached;
    cached.bar->cacheAsBitmap = true;
    EXPECT_TRUE(samePixels(direct.draw(), cached.draw()));
    const BitmapData* first = cached.kept();
    ASSERT_TRUE(first);
    // The pointer alone would not reveal a repaint into the same bitmap, so the version is
    // compared as well.
    uint64_t version = first->version();
    cached.draw();
    EXPECT_EQ(cached.kept(), first);
    EXPECT_EQ(cached.kept()->version(), version) << "not drawn again";
}

TEST(RenderCache, AnyChangeInTheSubtreeRedrawsIt) {
    struct Case {
        const char* what;
        void (*change)(Scene&);
    };
    const Case cases[] = {
        {"text", [](Scene& s) { s.title->setText("Try-On"); }},
        {"visibility", [](Scene& s) { s.light->visible = false; }},
        {"opacity", [](Scene& s) { s.light->setAlpha(0.3); }},
        {"drawing", [](Scene& s) { s.light->graphics.drawRect(40, 2, 4, 4); }},
        {"placement", [](Scene& s) { s.bar->setX(20); }},
        {"tint",
         [](Scene& s) {
             ColorTransform ct;
             ct.redMultiplier = ct.greenMultiplier = ct.blueMultiplier = 0.5;
             s.light->setColorTransform(ct);
         }},
        {"new child",
         [](Scene& s) {
             // The dot lies at 90..94 by 2..6, inside the bar's 100 by 20 rectangle. It does not
             // enlarge that area, so the redraw cannot depend on a change of size.
             auto dot = make<Shape>();
             dot->graphics.beginFill(0xFFFFFF, 1.0);
             dot->graphics.drawRect(90, 2, 4, 4);
             dot->graphics.endFill();
             s.bar->addChild(dot);
         }},
    };
    for (const auto& c : cases) {
        Scene direct, cached;
        cached.bar->cacheAsBitmap = true;
        // Fills the cache before the change. Without this draw the picture would first be made
        // from the changed tree, and the test would pass even if changes were ignored.
        cached.draw();
        c.change(direct);
        c.change(cached);
        EXPECT_TRUE(samePixels(direct.draw(), cached.draw())) << c.what;
    }
}

TEST(RenderCache, ATranslucentOrHiddenNodeIsDrawnAsTheTreeDrawsIt) {
    Scene direct, cached;
    cached.bar->cacheAsBitmap = true;
    cached.draw();
    const BitmapData* first = cached.kept();
    uint64_t version = first->version();
    direct.bar->setAlpha(0.3);
    cached.bar->setAlpha(0.3);
    EXPECT_TRUE(samePixels(direct.draw(), cached.draw()));
    // The bar's own opacity is applied while the kept picture is painted, so changing it must not
    // redraw that picture. A change of opacity on a child, by contrast, does need a redraw.
    EXPECT_EQ(cached.kept()->version(), version);
    cached.bar->visible = false;
    direct.bar->visible = false;
    EXPECT_TRUE(samePixels(direct.draw(), cached.draw()));
}

TEST(RenderCache, APictureWithClearPartsPaintsOnlyWhatItHolds) {
    // The kept picture is painted over the bands and columns where it is not transparent: the
    // same pixels as the tree drawn directly, at any place (partly off the target too) and under
    // a clip of whole pixels. (Over black, where translucent layers composite the same
    // to the bit whether they are drawn one by one or as one picture.)
    struct Case {
        const char* what;
        double x, y;
        Rect clip;
    };
    const Case cases[] = {
        {"inside, no clip", 5.5, 7, {0, 0, 120, 40}},
        {"partly off the left and top", -12, -9, {0, 0, 120, 40}},
        {"partly off the right and bottom", 70, 25, {0, 0, 120, 40}},
        {"under a clip of whole pixels", 5, 7, {8, 9, 50, 12}},
    };
    for (const Case& c : cases) {
        Scene direct, cached;
        cached.bar->cacheAsBitmap = true;
        for (Scene* s : {&direct, &cached}) {
            // A translucent bar with a clear gap between two pieces.
            s->bar->graphics.beginFill(0x20C060, 0.4);
            s->bar->graphics.drawRect(60, 0, 30, 20);
            s->bar->graphics.endFill();
            s->bar->setPosition(c.x, c.y);
        }
        auto paint = [&c](Scene& s) {
            BitmapData out(120, 40, Transparency::Opaque, 0xFF000000);
            out.draw(*s.stage, {}, nullptr, BlendMode::Normal, &c.clip, false);
            return out;
        };
        EXPECT_TRUE(samePixels(paint(direct), paint(cached))) << c.what;
        EXPECT_TRUE(samePixels(paint(direct), paint(cached))) << c.what << ", drawn again";
    }
}

} // namespace
