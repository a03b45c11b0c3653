#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/display/Bitmap.h"
#include "platform/display/BitmapData.h"
#include "platform/display/MovieClip.h"
#include "platform/display/PixelOps.h"
#include "platform/display/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

using namespace veluna;

namespace {

// Puts x and y into the drawing itself and leaves the node's position alone. A later setPosition
// or setX therefore adds to these coordinates instead of replacing them.
std::shared_ptr<Shape> square(double x, double y, double side, uint32_t color, double alpha = 1) {
    auto s = make<Shape>();
    s->graphics.beginFill(color, alpha);
    s->graphics.drawRect(x, y, side, side);
    s->graphics.endFill();
    return s;
}

// Shift 16 gives red, 8 green and 0 blue. The result is a signed int so that two channels can be
// subtracted without wrapping around.
int channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

} // namespace

TEST(Render, EvenOddHoleOfNestedContours) {
    auto s = make<Shape>();
    s->graphics.beginFill(0xFF0000);
    s->graphics.drawRect(10, 10, 80, 80);
    s->graphics.drawCircle(50, 50, 20);
    s->graphics.endFill();
    BitmapData out(100, 100, Transparency::Transparent, 0);
    Renderer::render(*s, out);
    EXPECT_EQ(out.getPixel32(15, 15), 0xFFFF0000u);
    EXPECT_EQ(out.getPixel32(50, 50), 0u); // the hole
    EXPECT_EQ(out.getPixel32(5, 5), 0u);
}

TEST(Render, QuadraticCurveBulgesToHalfTheControlHeight) {
    auto s = make<Shape>();
    s->graphics.beginFill(0x0000FF);
    s->graphics.moveTo(0, 0);
    s->graphics.curveTo(50, 100, 100, 0);
    s->graphics.endFill();
    BitmapData out(100, 100, Transparency::Transparent, 0);
    Renderer::render(*s, out);
    EXPECT_EQ(out.getPixel32(50, 45) >> 24, 255u);
    EXPECT_EQ(out.getPixel32(50, 55) >> 24, 0u);
    EXPECT_EQ(out.getPixel32(10, 30) >> 24, 0u); // a straight chord would not reach here either
}

TEST(Render, QuadraticCurvesFollowTheExactCurve) {
    // The oracle draws the same quadratic as a fine polyline; pen, control and end points are
    // spread unevenly so that every coordinate of both cubic control points shows.
    struct Case {
        Point from, control, to;
    } cases[] = {
        {{0, 10}, {80, 110}, {100, 0}},
        {{90, 95}, {5, 60}, {20, 5}},
        {{10, 80}, {100, 100}, {60, 10}},
    };
    for (const Case& c : cases) {
        auto curve = make<Shape>();
        curve->graphics.beginFill(0x0000FF);
        curve->graphics.moveTo(c.from.x, c.from.y);
        curve->graphics.curveTo(c.control.x, c.control.y, c.to.x, c.to.y);
        curve->graphics.endFill();
        auto polyline = make<Shape>();
        polyline->graphics.beginFill(0x0000FF);
        polyline->graphics.moveTo(c.from.x, c.from.y);
        constexpr int STEPS = 400;
        for (int i = 1; i <= STEPS; ++i) {
            double t = double(i) / STEPS, u = 1 - t;
            polyline->graphics.lineTo(u * u * c.from.x + 2 * u * t * c.control.x + t * t * c.to.x,
                                      u * u * c.from.y + 2 * u * t * c.control.y + t * t * c.to.y);
        }
        polyline->graphics.endFill();
        BitmapData out(110, 110, Transparency::Transparent, 0),
            expected(110, 110, Transparency::Transparent, 0);
        Renderer::render(*curve, out);
        Renderer::render(*polyline, expected);
        int differing = 0;
        for (int i = 0; i < 110 * 110; ++i)
            differing += std::abs(int(out.data()[i] >> 24) - int(expected.data()[i] >> 24)) > 64;
        EXPECT_EQ(differing, 0) << "control " << c.control.x << "," << c.control.y;
    }
}

TEST(Render, NegativeScaleMirrorsAndNestedAlphaMultiplies) {
    auto stage = make<Stage>(100, 50, 0x000000);
    auto holder = make<Sprite>();
    holder->setX(100);
    holder->setScaleX(-1);
    holder->setAlpha(0.5);
    stage->addChild(holder);
    auto s = square(0, 0, 20, 0xFFFFFF);
    s->setAlpha(0.5);
    holder->addChild(s);
    BitmapData out(100, 50, Transparency::Opaque);
    Renderer::render(*stage, out);
    // Drawn at 80..100 after mirroring, with alpha 0.25 over black.
    EXPECT_NEAR(channel(out.getPixel(90, 10), 0), 64, 2);
    EXPECT_EQ(out.getPixel(10, 10), 0u);
}

TEST(Render, HiddenNodesAndMasksDrawNothing) {
    auto root = make<Sprite>();
    auto hidden = square(0, 0, 10, 0xFFFFFF);
    hidden->visible = false;
    root->addChild(hidden);
    auto big = square(0, 0, 100, 0x00FF00);
    auto maskShape = make<Shape>();
    maskShape->graphics.beginFill(0);
    maskShape->graphics.drawCircle(50, 50, 20);
    maskShape->graphics.endFill();
    root->addChild(big);
    root->addChild(maskShape);
    big->setMask(maskShape);
    BitmapData out(100, 100, Transparency::Transparent, 0);
    Renderer::render(*root, out);
    EXPECT_EQ(out.getPixel32(50, 50), 0xFF00FF00u);
    EXPECT_EQ(out.getPixel32(5, 5), 0u); // clipped away (and the hidden square is skipped)
    EXPECT_EQ(out.getPixel32(95, 95), 0u);
}

TEST(Render, OverlayMatchesTheFormulaOnlyInsideTheNode) {
    auto stage = make<Stage>(60, 20, 0x000000);
    uint32_t backdrops[3] = {0x204060, 0x808080, 0xC0E0A0};
    for (int i = 0; i < 3; ++i) stage->addChild(square(i * 20, 0, 20, backdrops[i]));
    auto over = make<Shape>();
    over->graphics.beginFill(0xB03050);
    over->graphics.drawRect(0, 0, 60, 10);
    over->graphics.endFill();
    over->blendMode = BlendMode::Overlay;
    stage->addChild(over);
    BitmapData out(60, 20, Transparency::Opaque);
    Renderer::render(*stage, out);
    for (int i = 0; i < 3; ++i) {
        uint32_t expected = pixel::overlayPixel(0xB03050, backdrops[i]);
        uint32_t got = out.getPixel(i * 20 + 10, 5);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(channel(got, shift), channel(expected, shift), 2) << i << " " << shift;
        EXPECT_EQ(out.getPixel(i * 20 + 10, 15), backdrops[i]); // below the node: untouched
    }
}

TEST(Render, BlurFilterSpreadsBeyondTheShape) {
    auto s = square(40, 40, 20, 0xFFFFFF);
    s->filters.push_back(BlurFilter{8, 8, 1});
    auto root = make<Sprite>();
    root->addChild(s);
    BitmapData out(100, 100, Transparency::Transparent, 0);
    Renderer::render(*root, out);
    EXPECT_GT(out.getPixel32(37, 50) >> 24, 0u);   // outside the square now
    EXPECT_LT(out.getPixel32(41, 50) >> 24, 255u); // edge softened
    EXPECT_EQ(out.getPixel32(50, 50) >> 24, 255u); // centre still solid
    EXPECT_EQ(out.getPixel32(20, 50), 0u);
}

TEST(Render, TintOnAHolderKeepsTheTextureAlpha) {
    auto tex = BitmapData::create(10, 10, Transparency::Transparent, 0);
    tex->fillRect({0, 0, 5, 10}, 0x80FFFFFF);
    tex->fillRect({5, 0, 5, 10}, 0xFF000000);
    auto holder = make<Sprite>();
    holder->setTint(0x81202C);
    holder->addChild(make<Bitmap>(tex));
    BitmapData out(10, 10, Transparency::Transparent, 0);
    Renderer::render(*holder, out);
    uint32_t half = out.getPixel32(2, 5), full = out.getPixel32(7, 5);
    EXPECT_NEAR(int(half >> 24), 0x80, 1);
    EXPECT_NEAR(channel(half, 16), 0x81, 3);
    EXPECT_EQ(full, 0xFF81202Cu);
}

TEST(Render, PictureAlphaUnderAColorTransform) {
    // Alpha changes of a picture's transform, alone or with a tint, against the same transform
    // applied to the pixels beforehand.
    auto picture = BitmapData::create(4, 4, Transparency::Transparent, 0);
    picture->fillRect({0, 0, 2, 4}, 0xFFC08040);
    picture->fillRect({2, 0, 2, 4}, 0x80406080);
    ColorTransform half = ColorTransform::alpha(0.5);
    ColorTransform tintedHalf = ColorTransform::tint(0x81202C, 0.6);
    tintedHalf.alphaMultiplier = 0.3;
    ColorTransform offset = ColorTransform::alpha(0.5);
    offset.alphaOffset = 20;
    struct Case {
        const char* name;
        ColorTransform ct;
        double nodeAlpha;
    } cases[] = {{"alpha", half, 1.0},
                 {"alpha and node alpha", half, 0.5},
                 {"tint and alpha", tintedHalf, 1.0},
                 {"alpha with offset", offset, 1.0},
                 {"transparent", ColorTransform::alpha(0), 1.0}};
    for (const Case& c : cases) {
        auto shown = make<Bitmap>(picture);
        shown->setColorTransform(c.ct);
        shown->setAlpha(c.nodeAlpha);
        auto copy = picture->clone();
        pixel::colorTransform(copy->data(), copy->width(), copy->height(), copy->width(), c.ct);
        auto plain = make<Bitmap>(copy);
        plain->setAlpha(c.nodeAlpha);
        auto holder = make<Sprite>(), oracle = make<Sprite>();
        holder->addChild(shown);
        oracle->addChild(plain);
        BitmapData out(4, 4, Transparency::Opaque, 0xFF204060),
            expected(4, 4, Transparency::Opaque, 0xFF204060);
        Renderer::render(*holder, out);
        Renderer::render(*oracle, expected);
        for (int x : {1, 3}) {
            uint32_t got = out.getPixel32(x, 1), want = expected.getPixel32(x, 1);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(channel(got, shift), channel(want, shift), 2)
                    << c.name << " at x " << x << " channel " << shift;
        }
    }
}

TEST(Render, DrawThroughMatrixWithSmoothing) {
    auto src = BitmapData::create(2, 1, Transparency::Opaque);
    src->setPixel(0, 0, 0x000000);
    src->setPixel(1, 0, 0xFFFFFF);
    BitmapData nearest(20, 10, Transparency::Opaque), smooth(20, 10, Transparency::Opaque);
    Matrix m = Matrix::scaling(10, 10);
    nearest.draw(*src, m, nullptr, BlendMode::Normal, nullptr, false);
    smooth.draw(*src, m, nullptr, BlendMode::Normal, nullptr, true);
    EXPECT_EQ(nearest.getPixel(9, 5), 0x000000u);
    EXPECT_EQ(nearest.getPixel(10, 5), 0xFFFFFFu);
    int mid = channel(smooth.getPixel(9, 5), 0);
    EXPECT_GT(mid, 80);
    EXPECT_LT(mid, 175);
    // Clip rectangle and colour transform.
    BitmapData clipped(20, 10, Transparency::Transparent, 0);
    Rect clip{0, 0, 10, 10};
    ColorTransform red = ColorTransform::tint(0xFF0000);
    clipped.draw(*src, m, &red, BlendMode::Normal, &clip, false);
    EXPECT_EQ(clipped.getPixel32(5, 5), 0xFFFF0000u);
    EXPECT_EQ(clipped.getPixel32(15, 5), 0u);
}

TEST(Render, DrawANodeIgnoresItsOwnPlacement) {
    // The lip-canvas pattern: a shape never on display drawn into a picture at its coordinates.
    auto canvas = square(10, 10, 10, 0xFF0000);
    canvas->setPosition(500, 500);
    canvas->visible = false;
    BitmapData out(40, 40, Transparency::Transparent, 0);
    out.draw(*canvas);
    EXPECT_EQ(out.getPixel32(15, 15), 0xFFFF0000u);
    out.applyBlur(2, 2, 1);
    EXPECT_GT(out.getPixel32(9, 15) >> 24, 0u); // the blur spreads past the edge
    EXPECT_LT(out.getPixel32(9, 15) >> 24, 255u);
}

TEST(Render, ColorMatrixFilterOnANode) {
    auto s = square(0, 0, 10, 0xC8C8C8);
    s->filters.push_back(ColorMatrixFilter{ColorMatrix::contrastBrightness(0.7, 0.3)});
    auto root = make<Sprite>();
    root->addChild(s);
    BitmapData out(10, 10, Transparency::Transparent, 0);
    Renderer::render(*root, out);
    EXPECT_NEAR(channel(out.getPixel(5, 5), 16), 54, 1);
}

TEST(Render, VideoStretchesItsFrameThroughItsMatrix) {
    std::vector<uint32_t> frame(4 * 2, 0xFF0000FF);
    for (int y = 0; y < 2; ++y) frame[y * 4] = 0xFFFF0000; // left column red
    auto v = make<Video>(40, 20);
    v->setFrame(reinterpret_cast<const uint8_t*>(frame.data()), 4, 2, 16);
    v->smoothing = false;
    Matrix m;
    m.scale(-1, 1);
    m.translate(40, 0); // mirrored
    v->setMatrix(m);
    auto root = make<Sprite>();
    root->addChild(v);
    BitmapData out(40, 20, Transparency::Transparent, 0);
    Renderer::render(*root, out);
    EXPECT_EQ(out.getPixel(38, 10), 0xFF0000u);
    EXPECT_EQ(out.getPixel(2, 10), 0x0000FFu);
}

TEST(Render, QuarterTurnFastPathMatchesReference) {
    const int W = 64, H = 36;
    std::vector<uint32_t> frame(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            frame[y * W + x] = 0xFF000000 | (x * 4) << 16 | (y * 7) << 8 | ((x * y) & 0xFF);
    struct Case {
        const char* name;
        Matrix m;
    } cases[] = {
        {"cw half", {0, 0.5, -0.5, 0, 18, 0}},     {"ccw half", {0, -0.5, 0.5, 0, 0, 32}},
        {"mirrored turn", {0, 0.5, 0.5, 0, 0, 0}}, {"plain half", {0.5, 0, 0, 0.5, 0, 0}},
        {"flip", {-0.5, 0, 0, 0.5, 32, 0}},
    };
    for (auto& c : cases) {
        BitmapData fast(32, 32, Transparency::Opaque), ref(32, 32, Transparency::Opaque);
        fast.drawFrame(reinterpret_cast<const uint8_t*>(frame.data()), W, H, W * 4, c.m, true);
        ref.drawFrameReference(reinterpret_cast<const uint8_t*>(frame.data()), W, H, W * 4, c.m,
                               true);
        int worst = 0;
        for (int y = 1; y < 31; ++y)
            for (int x = 1; x < 31; ++x)
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(channel(fast.getPixel(x, y), shift) -
                                                     channel(ref.getPixel(x, y), shift)));
        EXPECT_LE(worst, 3) << c.name;
    }
}

TEST(Render, TextDrawsInkInsideItsBox) {
    auto t = make<TextField>();
    t->setSize(24);
    t->setColor(0xFFFFFF);
    t->setText("Veluna");
    t->setAutoSize(AutoSize::Left);
    auto root = make<Sprite>();
    root->addChild(t);
    BitmapData out(120, 40, Transparency::Transparent, 0);
    Renderer::render(*root, out);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) inked += (out.getPixel32(x, y) >> 24) > 128;
    EXPECT_GT(inked, 50);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(out.getPixel32(119, y), 0u);
}

TEST(Render, SvgArtworkFramesAndParts) {
    const char* svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">
      <g id="frame1"><rect x="0" y="0" width="20" height="20" fill="#ff0000"/></g>
      <g id="frame2"><rect x="20" y="0" width="20" height="20" fill="#00ff00"/>
        <g id="swatch" transform="translate(5,5)"><rect width="4" height="4" fill="#0000ff"/></g>
      </g></svg>)svg";
    auto parsed = MovieClip::fromSvg(svg);
    ASSERT_TRUE(parsed) << parsed.error();
    std::shared_ptr<MovieClip> clip = *parsed;
    EXPECT_EQ(clip->totalFrames(), 2);
    EXPECT_EQ(clip->currentFrame(), 1);
    BitmapData out(40, 20, Transparency::Transparent, 0);
    Renderer::render(*clip, out);
    EXPECT_EQ(out.getPixel32(10, 10), 0xFFFF0000u);
    EXPECT_EQ(out.getPixel32(30, 10), 0u);
    EXPECT_EQ(clip->findByName("swatch"), nullptr);
    clip->gotoAndStop(2);
    auto swatch = clip->findByName("swatch");
    ASSERT_TRUE(swatch);
    EXPECT_DOUBLE_EQ(swatch->x(), 5);
    BitmapData out2(40, 20, Transparency::Transparent, 0);
    swatch->setX(25);
    Renderer::render(*clip, out2);
    EXPECT_EQ(out2.getPixel32(10, 10), 0u);
    EXPECT_EQ(out2.getPixel32(30, 10), 0xFF00FF00u);
    EXPECT_EQ(out2.getPixel32(26, 6), 0xFF0000FFu);
    clip->gotoAndStop(99); // clamps
    EXPECT_EQ(clip->currentFrame(), 2);
    auto broken = MovieClip::fromSvg("<svg><g id='x'");
    EXPECT_FALSE(broken);
    EXPECT_FALSE(broken.error().empty());
}

TEST(Render, ContentBoundsOfPictures) {
    struct Case {
        const char* name;
        Transparency transparency;
        std::vector<std::pair<int, int>> shown; // pixels given alpha 1 of 255
        Rect expected;
    };
    const std::vector<Case> cases = {
        {"nothing shows", Transparency::Transparent, {}, Rect{}},
        {"one pixel", Transparency::Transparent, {{3, 4}}, Rect{3, 4, 1, 1}},
        {"corners", Transparency::Transparent, {{0, 0}, {9, 7}}, Rect{0, 0, 10, 8}},
        {"ragged rows", Transparency::Transparent, {{5, 2}, {2, 3}, {7, 5}}, Rect{2, 2, 6, 4}},
        {"opaque", Transparency::Opaque, {}, Rect{0, 0, 10, 8}},
    };
    for (const Case& c : cases) {
        BitmapData b(10, 8, c.transparency, 0);
        for (auto [x, y] : c.shown) b.setPixel32(x, y, 0x01FFFFFF);
        EXPECT_EQ(b.contentBounds(), c.expected) << c.name;
    }
    // A write through the storage is seen by the next query.
    BitmapData b(10, 8, Transparency::Transparent, 0);
    EXPECT_TRUE(b.contentBounds().isEmpty());
    b.data()[2 * 10 + 6] = 0x80808080;
    EXPECT_EQ(b.contentBounds(), (Rect{6, 2, 1, 1}));
}

// The bounds scan skips rows and margins; on scattered content it must find the box a plain
// pixel-by-pixel scan finds, at widths around its eight-pixel step and with content on the edges.
TEST(Render, ContentBoundsMatchPlainScan) {
    std::mt19937 rng(7);
    for (int w : {1, 7, 8, 9, 17, 64}) {
        for (int h : {1, 5, 33}) {
            for (int dots : {0, 1, 2, 5, 40}) {
                BitmapData b(w, h, Transparency::Transparent, 0);
                for (int i = 0; i < dots; ++i) {
                    int x = int(rng() % unsigned(w)), y = int(rng() % unsigned(h));
                    // Colour bits without alpha show nothing and must not count.
                    b.data()[size_t(y) * size_t(w) + size_t(x)] =
                        i % 3 == 2 ? 0x00FFFFFF : 0x01010101;
                }
                int x0 = w, y0 = h, x1 = 0, y1 = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (b.data()[size_t(y) * size_t(w) + size_t(x)] >> 24) {
                            x0 = std::min(x0, x);
                            y0 = std::min(y0, y);
                            x1 = std::max(x1, x + 1);
                            y1 = std::max(y1, y + 1);
                        }
                Rect plain = x1 > x0
                                 ? Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)}
                                 : Rect{};
                EXPECT_EQ(b.contentBounds(), plain) << w << " x " << h << ", " << dots;
                // Told where the content lies (exactly, loosely, past the edges), the scan of
                // that region alone finds the same box.
                const double m = double(rng() % 4);
                for (Rect within : {plain, plain.inflated(m, m), Rect{-3, -3, w + 6.0, h + 6.0}}) {
                    b.markChanged();
                    b.setClearOutside(within);
                    EXPECT_EQ(b.contentBounds(), plain) << w << " x " << h << ", " << dots;
                }
            }
        }
    }
}

// A region said to hold the content is forgotten once the pixels change: a later write outside
// it still counts.
TEST(Render, ClearOutsideIsForgottenAtTheNextChange) {
    BitmapData b(10, 8, Transparency::Transparent, 0);
    b.setPixel32(2, 2, 0xFF000000);
    b.setClearOutside({2, 2, 1, 1});
    EXPECT_EQ(b.contentBounds(), (Rect{2, 2, 1, 1}));
    b.setPixel32(8, 6, 0xFF000000);
    EXPECT_EQ(b.contentBounds(), (Rect{2, 2, 7, 5}));
    b.setClearOutside({2, 2, 1, 1});
    b.data()[7 * 10 + 9] = 0xFF000000;
    EXPECT_EQ(b.contentBounds(), (Rect{2, 2, 8, 6}));
}

// Painting a picture only over its content's box must give the pixels of painting it whole.
TEST(Render, PictureContentClipMatchesWholePaint) {
    struct Case {
        const char* name;
        double scaleX, scaleY, rotation, x, y, alpha;
        bool smoothing;
    };
    const Case cases[] = {
        {"enlarged smooth", 4, 4, 0, -20, -30, 1, true},
        {"enlarged nearest", 4, 4, 0, -20, -30, 1, false},
        {"reduced smooth", 0.3, 0.45, 0, 7.3, 5.6, 0.8, true},
        {"turned", 1.7, 1.2, 23, 60.5, -4.25, 0.6, true},
        {"mirrored", -2.5, 1.5, -8, 150.2, 10.7, 1, true},
        {"fractional offset", 1, 1, 0, 13.37, 21.91, 0.5, true},
    };
    auto picture = BitmapData::create(60, 50, Transparency::Transparent, 0);
    for (int y = 18; y < 31; ++y)
        for (int x = 22; x < 41; ++x)
            picture->setPixel32(x, y, (uint32_t((x * 13 + y * 7) % 256) << 24) | 0xC01030);
    for (const Case& c : cases) {
        auto root = make<Sprite>();
        auto image = make<Bitmap>(picture, c.smoothing);
        image->setScaleX(c.scaleX);
        image->setScaleY(c.scaleY);
        image->setRotation(c.rotation);
        image->setPosition(c.x, c.y);
        image->setAlpha(c.alpha);
        root->addChild(image);
        BitmapData clipped(160, 120, Transparency::Opaque, 0xFF8090A0);
        BitmapData whole(160, 120, Transparency::Opaque, 0xFF8090A0);
        Renderer::render(*root, clipped);
        Renderer::Options straightforward;
        straightforward.clipPicturesToContent = false;
        Renderer::render(*root, whole, straightforward);
        int differing = 0;
        for (int i = 0; i < 160 * 120; ++i) differing += clipped.data()[i] != whole.data()[i];
        EXPECT_EQ(differing, 0) << c.name;
    }
}

TEST(Render, TintedPicturesFollowEveryChangeOfPixelsAndTint) {
    // The renderer keeps a tinted copy of a picture between frames; the oracle transforms a
    // fresh copy of the current pixels every time.
    auto picture = BitmapData::create(12, 8, Transparency::Transparent, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            picture->setPixel32(x, y, (uint32_t(40 + x * 18) << 24) | uint32_t(y * 0x1F0B05));
    auto left = make<Bitmap>(picture);
    auto right = make<Bitmap>(picture); // the same picture, untinted until late
    right->setX(12);
    auto root = make<Sprite>();
    root->addChild(left);
    root->addChild(right);

    auto expectMatchesOracle = [&](const char* step) {
        auto oracleRoot = make<Sprite>();
        for (const auto& shown : {left, right}) {
            auto copy = picture->clone();
            ColorTransform ct = shown->colorTransform();
            pixel::colorTransform(copy->data(), copy->width(), copy->height(), copy->width(), ct);
            auto plain = make<Bitmap>(copy);
            plain->setX(shown->x());
            oracleRoot->addChild(plain);
        }
        BitmapData out(24, 8, Transparency::Opaque, 0xFF204060),
            expected(24, 8, Transparency::Opaque, 0xFF204060);
        Renderer::render(*root, out);
        Renderer::render(*oracleRoot, expected);
        int differing = 0;
        for (int i = 0; i < 24 * 8; ++i) differing += out.data()[i] != expected.data()[i];
        EXPECT_EQ(differing, 0) << step;
    };

    left->setTint(0x81202C);
    expectMatchesOracle("first frame");
    expectMatchesOracle("same frame again");
    picture->setPixel32(3, 3, 0xFF00FF00);
    expectMatchesOracle("after setPixel32");
    picture->data()[5] = 0xFF0000FF;
    expectMatchesOracle("after a write through data()");
    picture->fillRect({6, 0, 6, 4}, 0x40FFFFFF);
    expectMatchesOracle("after fillRect");
    left->setTint(0x10E040, 0.7);
    expectMatchesOracle("after a new tint");
    right->setTint(0x2080C0, 0.5);
    expectMatchesOracle("two tints of one picture");
    ColorTransform brighter;
    brighter.redMultiplier = brighter.greenMultiplier = brighter.blueMultiplier = 0.5;
    brighter.alphaOffset = -30;
    right->setColorTransform(brighter);
    expectMatchesOracle("after a transform that changes alpha");
    picture->applyBlur(2, 2, 1);
    expectMatchesOracle("after a blur");
}
