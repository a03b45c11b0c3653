// Pictures placed on whole pixels (the makeup layers, aligned with the screen) are composited
// straight into the target; the same scenes rendered through Cairo must give the same pixels to
// the bit, over every placement, opacity, sampling, colour change and clip, and the pictures the
// direct composite does not take (a fraction of a pixel, a scale) must still go through Cairo.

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
        Renderer::Options cairoOnly;
        cairoOnly.picturesInPlace = false;
        Renderer::render(*root, direct);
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
