// Nodes drawn from a cached picture (cacheAsBitmap): the picture shows what drawing the subtree
// directly shows, is reused while nothing it shows changes, and is redrawn when something does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/display/Bitmap.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"

using namespace veluna;

namespace {

struct Bar {
    std::shared_ptr<Stage> stage = make<Stage>(160, 120, 0x336699);
    std::shared_ptr<Sprite> bar = make<Sprite>();
    std::shared_ptr<Shape> bg = make<Shape>();
    std::shared_ptr<Shape> icon = make<Shape>();
    std::shared_ptr<TextField> label = make<TextField>();
    std::shared_ptr<Bitmap> picture;

    Bar() {
        bg->graphics.beginFill(0xFFFFFF, 0.8);
        bg->graphics.drawRect(0, 0, 120, 40);
        bg->graphics.endFill();
        icon->graphics.beginFill(0xE0457B);
        icon->graphics.drawCircle(20, 20, 12.5);
        icon->graphics.endFill();
        label->setText("Rose 12");
        label->setColor(0x222222);
        label->setSize(14);
        label->setPosition(38, 10);
        auto pixels = BitmapData::create(10, 10, Transparency::Transparent, 0x8000FF00);
        picture = make<Bitmap>(pixels);
        picture->setPosition(100, 25);
        for (auto n : {std::shared_ptr<Node>(bg), std::shared_ptr<Node>(icon),
                       std::shared_ptr<Node>(label), std::shared_ptr<Node>(picture)})
            bar->addChild(n);
        bar->setPosition(20.25, 30);
        stage->addChild(bar);
    }

    std::shared_ptr<BitmapData> render() {
        auto out = BitmapData::create(160, 120, Transparency::Opaque, 0);
        Renderer::render(*stage, *out);
        return out;
    }
    // The same scene drawn directly.
    std::shared_ptr<BitmapData> direct() {
        bool was = bar->cacheAsBitmap;
        auto kept = bar->renderCache;
        bar->cacheAsBitmap = false;
        auto out = render();
        bar->cacheAsBitmap = was;
        bar->renderCache = kept;
        return out;
    }
    uint64_t redraws() const { return bar->renderCache ? bar->renderCache->redraws : 0; }
};

// Gives the largest difference in any single channel, alpha included: 0xFF102030 against
// 0xFF112230 gives 2. The loops use the size of `a`, so both bitmaps must have the same size.
int maxDifference(const BitmapData& a, const BitmapData& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            uint32_t p = a.getPixel32(x, y), q = b.getPixel32(x, y);
            for (int s = 0; s <= 24; s += 8)
                worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
        }
    return worst;
}

} // namespace

TEST(CachedBitmap, ShowsWhatDrawingDirectlyShows) {
    Bar b;
    b.bar->cacheAsBitmap = true;
    auto cached = b.render();
    // Going through an intermediate picture can round a channel differently, hence the small
    // tolerance.
    EXPECT_LE(maxDifference(*cached, *b.direct()), 2);
    EXPECT_EQ(b.redraws(), 1u);
    // Its own opacity and its scale and turn are honoured.
    b.bar->setAlpha(0.5);
    // The two arguments may be evaluated in either order. That is harmless, since direct()
    // restores the cache state it found.
    EXPECT_LE(maxDifference(*b.render(), *b.direct()), 2);
    b.bar->setRotation(30);
    b.bar->setScale(1.5);
    EXPECT_LE(maxDifference(*b.render(), *b.direct()), 2);
}

TEST(CachedBitmap, RedrawsOnlyWhenWhatItShowsChanges) {
    struct Case {
        const char* label;
        std::function<void(Bar&)> change;
        bool redraws;
    };
    // A whole-pixel move keeps the quarter-pixel offset, as 20.25 becomes 27.25, so the picture
    // still fits. Adding 0.5 gives 20.75, which needs new edge pixels.
    const Case cases[] = {
        {"nothing", [](Bar&) {}, false},
        {"moved by whole pixels", [](Bar& b) { b.bar->setPosition(b.bar->x() + 7, 12); }, false},
        {"faded (drawn directly, the picture kept)", [](Bar& b) { b.bar->setAlpha(0.4); }, false},
        {"moved by a fraction", [](Bar& b) { b.bar->setX(b.bar->x() + 0.5); }, true},
        {"scaled", [](Bar& b) { b.bar->setScaleX(1.25); }, true},
        {"a child moved", [](Bar& b) { b.icon->setX(3); }, true},
        {"a child hidden", [](Bar& b) { b.icon->visible = false; }, true},
        {"a child faded", [](Bar& b) { b.label->setAlpha(0.5); }, true},
        {"a child tinted", [](Bar& b) { b.icon->setTint(0x00FF00); }, true},
        {"paths redrawn",
         [](Bar& b) {
             // The Shape stays the same object and only its path commands change, so the cache has
             // to notice changes inside the graphics as well.
             b.icon->graphics.clear();
             b.icon->graphics.beginFill(0x00AA00);
             b.icon->graphics.drawRect(5, 5, 20, 20);
             b.icon->graphics.endFill();
         },
         true},
        {"text changed", [](Bar& b) { b.label->setText("Coral 3"); }, true},
        {"pixels changed", [](Bar& b) { b.picture->bitmapData()->setPixel32(1, 1, 0xFFFF0000); },
         true},
        {"a child added", [](Bar& b) { b.bar->addChild(make<Shape>()); }, true},
        {"a child removed", [](Bar& b) { b.bar->removeChild(b.icon); }, true},
        {"invalidated", [](Bar& b) { b.bar->invalidateCache(); }, true},
    };
    for (const Case& c : cases) {
        // A new scene for each case keeps one change from counting towards the next.
        Bar b;
        b.bar->cacheAsBitmap = true;
        b.render();
        // The second render has nothing new to show, so the count must still be 1 before the
        // change is made.
        b.render();
        ASSERT_EQ(b.redraws(), 1u) << c.label;
        c.change(b);
        auto shown = b.render();
        EXPECT_EQ(b.redraws(), c.redraws ? 2u : 1u) << c.label;
        // Checked for the unchanged cases too: a picture that was wrongly reused passes the count
        // but differs from the direct drawing.
        EXPECT_LE(maxDifference(*shown, *b.direct()), 2) << c.label;
    }
}

TEST(CachedBitmap, TurningItOffFreesThePicture) {
    Bar b;
    b.bar->cacheAsBitmap = true;
    b.render();
    ASSERT_TRUE(b.bar->renderCache && b.bar->renderCache->picture);
    b.bar->cacheAsBitmap = false;
    b.render();
    EXPECT_FALSE(b.bar->renderCache);
    // A hidden cached node draws nothing and keeps its picture for when it shows again.
    b.bar->cacheAsBitmap = true;
    b.render();
    b.bar->visible = false;
    auto hidden = b.render();
    // The point (60, 50) lies inside the bar's background, so the plain stage colour there means
    // that nothing of the bar was drawn.
    EXPECT_EQ(hidden->getPixel(60, 50), 0x336699u);
    b.bar->visible = true;
    b.render();
    // The count starts again with the new cache, so 1 stands for the picture made after the flag
    // was set again. Hiding and showing the bar added no redraw.
    EXPECT_EQ(b.redraws(), 1u);
}
