// The camera picture left undrawn beneath opaque kept pictures painted after it (an open menu, an
// opaque bar): the screen must come out exactly as when the picture is drawn everywhere, whatever
// the target held before, with layers, blend modes, fading, masks and the layer order in play.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/BitmapData.h"
#include "platform/display/PixelOps.h"
#include "platform/display/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/Video.h"

using namespace veluna;

namespace {

constexpr int SCREEN_W = 120, SCREEN_H = 200, CAM_W = 100, CAM_H = 60;

std::shared_ptr<Video> camera() {
    std::vector<uint32_t> px(size_t(CAM_W) * CAM_H);
    for (int y = 0; y < CAM_H; ++y)
        for (int x = 0; x < CAM_W; ++x)
            px[size_t(y) * CAM_W + x] = 0xFF000000 | uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 |
                                        (((x / 4 + y / 3) % 2) ? 200u : 30u);
    auto v = make<Video>(CAM_W, CAM_H);
    v->setFrame(reinterpret_cast<const uint8_t*>(px.data()), CAM_W, CAM_H, CAM_W * 4);
    // Turned a quarter and scaled past the screen's edges, as the try-on screen shows it.
    v->setMatrix(Matrix{0, 2, -2, 0, 2.0 * CAM_H, 0});
    return v;
}

// An opaque panel with a soft translucent edge on its right, kept as a picture: the menu's look.
std::shared_ptr<Sprite> panel(double x, double y, double w, double h) {
    auto p = make<Sprite>();
    p->graphics.beginFill(0x3D1733, 1.0);
    p->graphics.drawRect(0, 0, w, h);
    p->graphics.endFill();
    p->graphics.beginFill(0xC8385C, 0.4);
    p->graphics.drawRect(w, 0, 6, h);
    p->graphics.endFill();
    auto dot = make<Shape>();
    dot->graphics.beginFill(0xF2C4CE, 1.0);
    dot->graphics.drawCircle(w / 2, h / 3, w / 4);
    dot->graphics.endFill();
    p->addChild(dot);
    p->setPosition(x, y);
    p->cacheAsBitmap = true;
    return p;
}

// Something drawn between the picture and the panel that reads the picture's pixels.
std::shared_ptr<Shape> makeup() {
    auto s = make<Shape>();
    s->graphics.beginFill(0xA02040, 0.7);
    s->graphics.drawEllipse(10, 60, 100, 60);
    s->graphics.endFill();
    s->blendMode = BlendMode::Multiply;
    return s;
}

BitmapData draw(const Stage& stage, bool skip, uint32_t before) {
    BitmapData out(SCREEN_W, SCREEN_H, Transparency::Opaque, before);
    Renderer::Options o;
    o.skipOccluded = skip;
    Renderer::render(stage, out, o);
    return out;
}

} // namespace

TEST(CoveredVideo, SkippingWhatOpaquePicturesCoverChangesNoPixel) {
    struct Case {
        const char* label;
        std::function<void(Stage&, std::shared_ptr<Video>)> build;
    };
    const Case cases[] = {
        {"open menu over the picture and its makeup",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             s.addChild(makeup());
             s.addChild(panel(0, 0, 50, SCREEN_H));
         }},
        {"menu at a fraction of a pixel",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             s.addChild(panel(-7.5, 3.25, 50, 150));
         }},
        {"faded menu: the picture shows through",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             auto p = panel(0, 0, 50, SCREEN_H);
             p->setAlpha(0.6);
             s.addChild(p);
         }},
        {"panel beneath the picture covers nothing",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(panel(0, 0, 50, SCREEN_H));
             s.addChild(v);
         }},
        {"menu inside a masked holder",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             auto holder = make<Sprite>();
             auto mask = make<Shape>();
             mask->graphics.beginFill(0xFFFFFF, 1.0);
             mask->graphics.drawCircle(30, 100, 40);
             mask->graphics.endFill();
             holder->addChild(panel(0, 0, 60, SCREEN_H));
             s.addChild(holder);
             s.addChild(mask);
             holder->setMask(mask);
         }},
        {"menu inside a blended holder",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             auto holder = make<Sprite>();
             holder->addChild(panel(0, 0, 60, SCREEN_H));
             holder->blendMode = BlendMode::Screen;
             s.addChild(holder);
         }},
        {"picture on a layer under the menu",
         [](Stage& s, std::shared_ptr<Video> v) {
             auto holder = make<Sprite>();
             holder->addChild(v);
             holder->blendMode = BlendMode::Multiply;
             s.addChild(holder);
             s.addChild(panel(0, 0, 50, SCREEN_H));
         }},
        {"menu hidden",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             auto p = panel(0, 0, 50, SCREEN_H);
             p->visible = false;
             s.addChild(p);
         }},
        {"two pictures, the menu between them",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             s.addChild(panel(0, 0, 50, SCREEN_H));
             auto second = camera();
             second->setMatrix(Matrix{0.5, 0, 0, 0.5, 10, 20});
             s.addChild(second);
         }},
        {"bars at both ends and the menu",
         [](Stage& s, std::shared_ptr<Video> v) {
             s.addChild(v);
             s.addChild(makeup());
             s.addChild(panel(0, 0, SCREEN_W, 20));
             s.addChild(panel(0, SCREEN_H - 30, SCREEN_W, 30));
             s.addChild(panel(0, 0, 45, SCREEN_H));
         }},
    };
    for (const Case& c : cases) {
        auto stage = make<Stage>(SCREEN_W, SCREEN_H, 0x202020);
        c.build(*stage, camera());
        // What the target held before differs, so a pixel left undrawn and uncovered shows.
        BitmapData reference = draw(*stage, false, 0xFF00FF00);
        for (int round = 0; round < 2; ++round) {
            // The second round draws from the kept pictures made by the first.
            BitmapData skipped = draw(*stage, true, round ? 0xFFFF00FF : 0xFF0000FF);
            int differ = 0;
            std::string first;
            for (int y = 0; y < SCREEN_H; ++y)
                for (int x = 0; x < SCREEN_W; ++x)
                    if (skipped.getPixel32(x, y) != reference.getPixel32(x, y) && differ++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y);
            EXPECT_EQ(differ, 0) << c.label << " (round " << round << "), first at " << first;
        }
    }
}

TEST(CoveredVideo, FindsALargeOpaqueBox) {
    struct Case {
        const char* label;
        std::vector<std::string> rows; // '#' opaque, '+' translucent, '.' transparent
        int64_t area;                  // the largest opaque box's
    };
    const std::vector<std::string> menu(40, "##########+");
    std::vector<std::string> ledge(20, "###.......");
    ledge[12] = "##########";
    const Case cases[] = {
        {"nothing opaque", {"...", ".+."}, 0},
        {"all opaque", {"###", "###"}, 6},
        {"panel with a translucent edge", menu, 400},
        {"rounded corners", {"+##+", "####", "####", "+##+"}, 8},
        {"a tall narrow run beats a shorter wide one",
         {"#....", "#####", "#....", "#....", "#....", "#...."},
         6},
        {"a hole in the middle", {"#####", "##.##", "#####", "#####"}, 10},
        {"a one-row ledge across a tall column", ledge, 60},
    };
    for (const Case& c : cases) {
        const int h = int(c.rows.size()), w = int(c.rows[0].size());
        std::vector<uint32_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                char ch = c.rows[size_t(y)][size_t(x)];
                px[size_t(y) * w + x] = ch == '#' ? 0xFF102030 : ch == '+' ? 0x80081018 : 0;
            }
        pixel::Box b = pixel::largestOpaqueBox(px.data(), w, h, w);
        EXPECT_EQ(b.area(), c.area) << c.label;
        // Every pixel of the box is opaque, or the picture beneath would show stale pixels.
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                ASSERT_EQ(c.rows[size_t(y)][size_t(x)], '#') << c.label << " at " << x << "," << y;
    }
}

TEST(CoveredVideo, ClearsToTheStageColourBeforeTheFirstThingDrawn) {
    // A backdrop drawn first, inside sprites that draw nothing themselves, then a small picture:
    // the clear comes before the backdrop, not over it.
    auto stage = make<Stage>(SCREEN_W, SCREEN_H, 0x202020);
    auto screen = make<Sprite>();
    auto inner = make<Sprite>();
    auto backdrop = make<Shape>();
    backdrop->graphics.beginFill(0xC8385C, 1.0);
    backdrop->graphics.drawRect(0, 0, 40, 40);
    backdrop->graphics.endFill();
    auto v = camera();
    v->setMatrix(Matrix{0.5, 0, 0, 0.5, 60, 100});
    inner->addChild(backdrop);
    screen->addChild(inner);
    screen->addChild(v);
    stage->addChild(screen);
    BitmapData out = draw(*stage, true, 0xFF00FF00);
    EXPECT_EQ(out.getPixel(10, 10), 0xC8385Cu);
    EXPECT_EQ(out.getPixel(50, 60), 0x202020u);
    EXPECT_EQ(out.getPixel32(70, 110) >> 24, 0xFFu);
    EXPECT_NE(out.getPixel(70, 110), 0x202020u);
}
