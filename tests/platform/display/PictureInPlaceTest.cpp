// Pictures placed on whole pixels (the makeup layers, aligned with the screen) are composited
// straight into the target; the same scenes rendered through Cairo must give the same pixels to
// the bit, over every placement, opacity, sampling, colour change and clip, and the pictures the
// direct composite does not take (a fraction of a pixel, a scale) must still go through Cairo.
// Smoothed pictures scaled and turned by quarter turns are resampled straight into the target:
// within a few levels of Cairo's bilinear filter, and to the bit where they must go through it.

#include <gtest/gtest.h>

#include <string>

#include "platform/display/Bitmap.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

using namespace veluna;

namespace {

// A soft translucent blob with a clear margin, premultiplied, as the makeup warp leaves it.
std::shared_ptr<BitmapData> layerPicture(int w, int h) {
    auto pic = BitmapData::create(w, h, Transparency::Transparent, 0);
    uint32_t* px = pic->data();
    for (int y = 4; y < h - 3; ++y)
        for (int x = 5; x < w - 6; ++x) {
            const uint32_t a = uint32_t((x * 7 + y * 13) % 256);
            const uint32_t r = a * uint32_t(x % 5 + 1) / 5, g = a * uint32_t(y % 3 + 1) / 3;
            const uint32_t b = a / 2;
            px[size_t(y) * size_t(w) + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
        }
    pic->setClearOutside({5, 4, double(w - 11), double(h - 7)});
    return pic;
}

struct Case {
    std::string label;
    Matrix parent;  // the layer holder's placement
    Matrix place;   // the picture's placement inside it
    double alpha;   // the holder's opacity
    bool smoothing; // the picture's sampling
    bool tinted;    // a colour transform beyond alpha on the holder
    bool stage;     // drawn over an opaque stage, or over a translucent target
};

} // namespace

TEST(PictureInPlace, MatchesCairoToTheBit) {
    const int W = 97, H = 83;
    const Matrix half = Matrix::scaling(0.5, 0.5), twice = Matrix::scaling(2, 2);
    const Case cases[] = {
        {"whole pixels, opaque", {}, Matrix::translation(10, 7), 1.0, true, false, true},
        {"whole pixels, faded", {}, Matrix::translation(10, 7), 0.62, true, false, true},
        {"nearly clear", {}, Matrix::translation(3, 2), 0.004, false, false, true},
        {"nearly opaque", {}, Matrix::translation(3, 2), 0.9965, false, false, true},
        {"partly off the target", {}, Matrix::translation(-20, 50), 0.8, true, false, true},
        {"past the far edges", {}, Matrix::translation(70, -9), 0.45, true, false, false},
        // The layer's placement undone by its holder's, as the screen layers are placed.
        {"scale undone", twice, Matrix::translation(12, 9).then(half), 0.7, true, false, true},
        {"translucent target", {}, Matrix::translation(1, 1), 0.3, false, false, false},
        {"tinted", {}, Matrix::translation(6, 5), 0.9, true, true, true},
        // Not on whole pixels: through Cairo, the same either way.
        {"fraction", {}, Matrix::translation(10.25, 7.5), 0.8, true, false, true},
        {"scaled",
         {},
         Matrix::scaling(1.5, 1.5).then(Matrix::translation(2, 3)),
         0.8,
         true,
         false,
         true},
    };
    for (const Case& c : cases) {
        auto root = c.stage ? std::shared_ptr<Node>(make<Stage>(W, H, 0x305070))
                            : std::shared_ptr<Node>(make<Sprite>());
        auto under = make<Shape>();
        under->graphics.beginFill(0xC08040, 0.6);
        under->graphics.drawRect(8, 8, 60, 50);
        under->graphics.endFill();
        root->addChild(under);
        auto holder = make<Sprite>();
        holder->setMatrix(c.parent);
        holder->setAlpha(c.alpha);
        if (c.tinted) {
            ColorTransform ct;
            ct.redMultiplier = 0.5;
            ct.blueOffset = 40;
            ct.alphaMultiplier = 0.8;
            holder->setColorTransform(ct);
        }
        auto image = make<Bitmap>(layerPicture(60, 45), c.smoothing);
        image->setMatrix(c.place);
        holder->addChild(image);
        root->addChild(holder);
        // Drawn over a picture that holds something, so that the composite's reads count.
        BitmapData direct(W, H, Transparency::Transparent, 0),
            general(W, H, Transparency::Transparent, 0);
        direct.fillRect({0, 0, double(W), double(H)}, 0x80402010);
        general.fillRect({0, 0, double(W), double(H)}, 0x80402010);
        // The scaled pictures' own direct way is checked below.
        Renderer::Options inPlace;
        inPlace.scaledPicturesInPlace = false;
        Renderer::Options cairoOnly = inPlace;
        cairoOnly.picturesInPlace = false;
        Renderer::render(*root, direct, inPlace);
        Renderer::render(*root, general, cairoOnly);
        int differ = 0;
        for (size_t i = 0; i < size_t(W) * H; ++i) differ += direct.data()[i] != general.data()[i];
        EXPECT_EQ(differ, 0) << c.label;
        if (c.stage) continue; // a stage is cleared by a render, not by a draw
        // The same through a clip rectangle (a draw into a picture): inside it the render's
        // pixels, outside it the backdrop untouched.
        const int cx0 = 15, cy0 = 11, cx1 = 55, cy1 = 44;
        const Rect clip{double(cx0), double(cy0), double(cx1 - cx0), double(cy1 - cy0)};
        BitmapData clipped(W, H, Transparency::Transparent, 0);
        clipped.fillRect({0, 0, double(W), double(H)}, 0x80402010);
        const uint32_t backdrop = clipped.data()[0];
        clipped.draw(*root, {}, nullptr, BlendMode::Normal, &clip);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + size_t(x);
                const bool in = x >= cx0 && x < cx1 && y >= cy0 && y < cy1;
                wrong += clipped.data()[i] != (in ? general.data()[i] : backdrop);
            }
        EXPECT_EQ(wrong, 0) << c.label << " under a clip";
    }
}

namespace {

struct ScaledCase {
    std::string label;
    Matrix place;
    double alpha;
    bool margin;        // the picture's outermost pixels clear, as the makeup warp leaves them
    bool viaCairo;      // must go through Cairo: the same pixels to the bit
    bool round = false; // only a disc of the picture holds content (a blush's soft round layer)
};

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const BitmapData& a, const BitmapData& b) {
    int most = 0;
    for (size_t i = 0; i < size_t(a.width()) * size_t(a.height()); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(int((a.data()[i] >> shift) & 0xFF) -
                                           int((b.data()[i] >> shift) & 0xFF)));
    return most;
}

} // namespace

TEST(PictureInPlace, ScaledAndTurnedWithinAFewLevelsOfCairo) {
    const int W = 160, H = 140;
    const Matrix quarter{0, 1, -1, 0, 0, 0}; // a quarter turn
    const ScaledCase cases[] = {
        {"enlarged", Matrix::scaling(1.5, 1.5).then(Matrix::translation(2, 3)), 0.8, true, false},
        {"enlarged on fractions", Matrix::scaling(2.37, 2.11).then(Matrix::translation(-3.4, 5.7)),
         1.0, true, false},
        {"shrunk", Matrix::scaling(0.6, 0.7).then(Matrix::translation(20.5, 11.25)), 0.55, true,
         false},
        {"turned a quarter and enlarged",
         Matrix::scaling(2.2, 1.9).then(quarter).then(Matrix::translation(140.3, 4.6)), 0.9, true,
         false},
        {"mirrored", Matrix::scaling(-1.8, 1.8).then(Matrix::translation(130.5, 2.5)), 0.7, true,
         false},
        // The layer runs off the target: its edge is off the clip, the rest resampled in place.
        {"past the target's edges", Matrix::scaling(3.3, 3.3).then(Matrix::translation(-40, -30)),
         0.75, false, false},
        // Content up to the picture's edge where the edge shows: Cairo's clip decides those pixels.
        {"content at a shown edge", Matrix::scaling(1.7, 1.7).then(Matrix::translation(9.5, 8)),
         0.8, false, true},
        {"faded out", Matrix::scaling(2, 2).then(Matrix::translation(4, 4)), 0.0, true, false},
        {"round, enlarged", Matrix::scaling(2.6, 2.9).then(Matrix::translation(-5.5, 3.25)), 0.85,
         true, false, true},
        {"round, turned",
         Matrix::scaling(2.4, 2.1).then(quarter).then(Matrix::translation(120.7, -6.2)), 0.9, true,
         false, true},
    };
    for (const ScaledCase& c : cases) {
        auto root = std::shared_ptr<Node>(make<Sprite>());
        auto under = make<Shape>();
        under->graphics.beginFill(0xC08040, 0.6);
        under->graphics.drawRect(8, 8, 100, 90);
        under->graphics.endFill();
        root->addChild(under);
        auto holder = make<Sprite>();
        holder->setAlpha(c.alpha);
        std::shared_ptr<BitmapData> pic = layerPicture(60, 45);
        if (!c.margin) {
            // Opaque-ish content right up to the picture's edges.
            pic->fillRect({0, 0, 60, 2}, 0xC0806040);
            pic->fillRect({0, 0, 2, 45}, 0xC0806040);
            pic->fillRect({58, 0, 2, 45}, 0xC0806040);
            pic->fillRect({0, 43, 60, 2}, 0xC0806040);
        }
        if (c.round) {
            uint32_t* px = pic->data();
            for (int y = 0; y < 45; ++y)
                for (int x = 0; x < 60; ++x)
                    if ((x - 27) * (x - 27) + (y - 23) * (y - 23) > 17 * 17) px[y * 60 + x] = 0;
        }
        auto image = make<Bitmap>(pic, true);
        image->resampledDirectly = true;
        image->setMatrix(c.place);
        holder->addChild(image);
        root->addChild(holder);
        BitmapData direct(W, H, Transparency::Transparent, 0),
            general(W, H, Transparency::Transparent, 0);
        direct.fillRect({0, 0, double(W), double(H)}, 0x80402010);
        general.fillRect({0, 0, double(W), double(H)}, 0x80402010);
        Renderer::Options cairoOnly;
        cairoOnly.scaledPicturesInPlace = false;
        Renderer::render(*root, direct);
        Renderer::render(*root, general, cairoOnly);
        if (c.viaCairo) EXPECT_EQ(largestDifference(direct, general), 0) << c.label;
        // The blob's steps of up to 13 levels a pixel show the two filters' weight rounding
        // at three levels at most.
        else EXPECT_LE(largestDifference(direct, general), 3) << c.label;
    }
}
