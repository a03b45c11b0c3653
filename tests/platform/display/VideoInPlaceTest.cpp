// The camera picture's in-place resample against Cairo's general transform: the same scene is
// rendered both ways and compared pixel by pixel, on the transforms the camera screens use (quarter
// turns, mirrors, up- and downscales, fractional edges), under clips, masks, opacity and layers
// drawn above the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"
#include "platform/display/Resample.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/Video.h"

using namespace veluna;

namespace {

// A frame with detail at every scale: gradients, a checker and a few hard edges.
std::vector<uint32_t> cameraFrame(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t r = uint32_t(x * 255 / std::max(1, w - 1));
            uint32_t g = uint32_t(y * 255 / std::max(1, h - 1));
            uint32_t b = ((x / 3 + y / 5) % 2) ? 230 : 20;
            if (x == w / 2) r = g = b = 255;
            px[size_t(y) * w + x] = 0xFF000000 | r << 16 | g << 8 | b;
        }
    return px;
}

// The largest difference of any channel between two pictures of one size.
int maxDifference(const BitmapData& a, const BitmapData& b, std::string* where) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            uint32_t p = a.data()[size_t(y) * a.width() + x];
            uint32_t q = b.data()[size_t(y) * b.width() + x];
            for (int s = 0; s <= 24; s += 8) {
                int d = std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF));
                if (d > worst) {
                    worst = d;
                    *where = std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
    return worst;
}

struct Scene {
    std::shared_ptr<Stage> stage;
    std::shared_ptr<Video> video;
};

Scene scene(int screenW, int screenH, int camW, int camH, const Matrix& m) {
    Scene s{make<Stage>(screenW, screenH, 0x202020), make<Video>(camW, camH)};
    auto px = cameraFrame(camW, camH);
    s.video->setFrame(reinterpret_cast<const uint8_t*>(px.data()), camW, camH, camW * 4);
    s.video->setMatrix(m);
    s.stage->addChild(s.video);
    return s;
}

void expectSame(const Node& root, int w, int h, int tolerance, const std::string& label) {
    BitmapData fast(w, h, Transparency::Opaque, 0), general(w, h, Transparency::Opaque, 0);
    Renderer::Options reference;
    reference.videoInPlace = false;
    Renderer::render(root, fast);
    Renderer::render(root, general, reference);
    std::string where;
    EXPECT_LE(maxDifference(fast, general, &where), tolerance) << label << " at " << where;
}

// Camera picture to screen: turned a quarter either way, mirrored or not, scaled by s, placed
// so that it starts at the screen's origin (offset by `dx`, `dy`).
Matrix cameraMatrix(int turn, bool mirror, double s, int camW, int camH, double dx, double dy) {
    // Turned through sin and cos, as the camera screens turn it, so that the matrix carries their
    // rounding.
    Matrix m;
    if (turn != 0) {
        m.rotate(turn * M_PI / 2);
        m.translate(turn == 1 ? camH : 0, turn == 1 ? 0 : camW);
    }
    m.scale(s, s);
    if (mirror) {
        double width = turn == 0 ? camW * s : camH * s;
        m = m.then({-1, 0, 0, 1, width, 0});
    }
    return m.then(Matrix::translation(dx, dy));
}

} // namespace

TEST(VideoInPlace, MatchesTheGeneralTransform) {
    struct Case {
        const char* label;
        int screenW, screenH, camW, camH, turn;
        bool mirror;
        double scale, dx, dy;
    };
    const Case cases[] = {
        {"front camera, upscale 1.5", 108, 192, 128, 72, 1, true, 1.5, 0, 0},
        {"front camera, old sdk", 108, 192, 128, 72, -1, true, 1.5, 0, 0},
        {"back camera", 108, 192, 128, 72, 1, false, 1.5, 0, 0},
        {"narrow upscale 3.2", 154, 205, 64, 48, 1, true, 3.2, 0, 0},
        {"fractional scale, edge off screen", 64, 113, 128, 72, 1, true, 64.0 / 72.0, 0, 0},
        {"downscale by 2.5", 40, 60, 128, 96, 1, true, 0.4, 0, 0},
        {"unturned with mirror", 100, 80, 50, 40, 0, true, 2.0, 0, 0},
        {"unturned, exact size", 50, 40, 50, 40, 0, false, 1.0, 0, 0},
        {"fractional offset inside the screen", 120, 200, 64, 48, 1, true, 1.7, 10.3, 7.6},
        {"whole offset, partly off screen", 100, 100, 64, 48, -1, false, 2.0, -13, 21},
        // Large enough to be written with streaming stores, from an aligned and an odd column.
        {"tablet screen", 1536, 2048, 640, 480, 1, true, 3.2, 0, 0},
        {"large, from an odd column", 1540, 2050, 640, 480, -1, true, 3.2, 3, 0},
        // At scale 1 on whole pixels every pixel is a copy of one camera pixel.
        {"phone screen at scale 1", 720, 1280, 1280, 720, 1, true, 1.0, 0, 0},
        {"scale 1, turned the other way", 72, 128, 128, 72, -1, true, 1.0, 0, 0},
        {"scale 1, odd sizes, partly off screen", 41, 50, 37, 23, 1, false, 1.0, 5, -3},
        {"scale 1, unturned mirror, offset", 60, 40, 37, 23, 0, true, 1.0, 7, 9},
        {"half size, turned", 36, 64, 128, 72, 1, false, 0.5, 0, 0},
        {"half size, turned the other way", 36, 64, 128, 72, -1, true, 0.5, 0, 0},
    };
    for (const Case& c : cases) {
        Matrix m = cameraMatrix(c.turn, c.mirror, c.scale, c.camW, c.camH, c.dx, c.dy);
        Scene s = scene(c.screenW, c.screenH, c.camW, c.camH, m);
        expectSame(*s.stage, c.screenW, c.screenH, 3, c.label);
    }
}

TEST(VideoInPlace, KeepsClipsMasksOpacityAndLayerOrder) {
    Matrix m = cameraMatrix(1, true, 1.5, 128, 72, 0, 0);
    {
        Scene s = scene(108, 192, 128, 72, m);
        auto above = make<Shape>();
        above->graphics.beginFill(0x00FF00, 0.5);
        above->graphics.drawCircle(50, 90, 30);
        above->graphics.endFill();
        s.stage->addChild(above);
        expectSame(*s.stage, 108, 192, 3, "shape above the picture");
        BitmapData out(108, 192, Transparency::Opaque, 0);
        Renderer::render(*s.stage, out);
        // The shape's centre shows green over the picture (it was not painted over).
        EXPECT_GT((out.getPixel(50, 90) >> 8) & 0xFF, 120u);
    }
    {
        Scene s = scene(108, 192, 128, 72, m);
        auto mask = make<Shape>();
        mask->graphics.beginFill(0xFFFFFF);
        mask->graphics.drawCircle(54, 96, 40.5);
        mask->graphics.endFill();
        s.stage->addChild(mask);
        s.video->setMask(mask);
        expectSame(*s.stage, 108, 192, 3, "masked picture");
        BitmapData out(108, 192, Transparency::Opaque, 0);
        Renderer::render(*s.stage, out);
        EXPECT_EQ(out.getPixel(2, 2), 0x202020u);
    }
    {
        Scene s = scene(108, 192, 128, 72, m);
        s.video->setAlpha(0.5);
        expectSame(*s.stage, 108, 192, 3, "half opaque picture");
    }
    {
        Scene s = scene(108, 192, 128, 72, m);
        s.video->smoothing = false;
        expectSame(*s.stage, 108, 192, 0, "nearest sampling");
    }
    {
        // A parent's rotation by a fraction of a turn goes the general way.
        Scene s = scene(108, 192, 128, 72, m);
        auto holder = make<Sprite>();
        s.stage->addChild(holder);
        holder->addChild(s.video);
        holder->setRotation(10);
        expectSame(*s.stage, 108, 192, 3, "turned holder");
    }
}

TEST(VideoInPlace, DrawUnderAClipMatchesTheFullRender) {
    Matrix m = cameraMatrix(1, true, 1.5, 128, 72, 0, 0);
    Scene s = scene(108, 192, 128, 72, m);
    BitmapData full(108, 192, Transparency::Opaque, 0);
    Renderer::Options reference;
    reference.videoInPlace = false;
    Renderer::render(*s.stage, full, reference);
    for (Rect clip : {Rect{10, 20, 60, 70}, Rect{10.5, 20.25, 60, 70.5}}) {
        BitmapData out(108, 192, Transparency::Opaque, 0xFF00FF);
        out.draw(*s.stage, {}, nullptr, BlendMode::Normal, &clip, true);
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 108; ++x) {
                bool inside = x >= std::ceil(clip.x) && x + 1 <= std::floor(clip.right()) &&
                              y >= std::ceil(clip.y) && y + 1 <= std::floor(clip.bottom());
                bool outside =
                    x + 1 <= clip.x || x >= clip.right() || y + 1 <= clip.y || y >= clip.bottom();
                if (outside) {
                    ASSERT_EQ(out.getPixel(x, y), 0xFF00FFu) << x << "," << y;
                }
                if (!inside) continue;
                uint32_t p = out.getPixel(x, y), q = full.getPixel(x, y);
                for (int sh = 0; sh <= 16; sh += 8)
                    ASSERT_LE(std::abs(int((p >> sh) & 0xFF) - int((q >> sh) & 0xFF)), 3)
                        << x << "," << y;
            }
    }
}

TEST(VideoInPlace, ResampleLeavesPixelsOutsideTheBox) {
    auto src = cameraFrame(16, 12);
    std::vector<uint32_t> dst(40 * 40, 0x12345678);
    pixel::ResampleScratch scratch;
    Matrix m{0, 2, -2, 0, 24, 0};
    pixel::resampleQuarterTurn(src.data(), 16, 12, 16, m, dst.data(), 40, 5, 6, 20, 30, scratch);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= 5 && x < 20 && y >= 6 && y < 30;
            if (!inside) ASSERT_EQ(dst[size_t(y) * 40 + x], 0x12345678u) << x << "," << y;
            else ASSERT_EQ(dst[size_t(y) * 40 + x] >> 24, 0xFFu) << x << "," << y;
        }
    // Singular or sheared transforms and empty boxes write nothing.
    std::vector<uint32_t> untouched(dst);
    pixel::resampleQuarterTurn(src.data(), 16, 12, 16, Matrix{0, 0, 0, 0, 0, 0}, dst.data(), 40, 0,
                               0, 40, 40, scratch);
    pixel::resampleQuarterTurn(src.data(), 16, 12, 16, Matrix{1, 0.5, 0, 1, 0, 0}, dst.data(), 40,
                               0, 0, 40, 40, scratch);
    pixel::resampleQuarterTurn(src.data(), 16, 12, 16, m, dst.data(), 40, 10, 10, 10, 20, scratch);
    EXPECT_EQ(dst, untouched);
}

TEST(VideoInPlace, ResampleInPiecesMatchesOneBox) {
    // The camera picture left undrawn beneath a menu is resampled in pieces that start and stop
    // inside cache lines; large pieces go through streaming stores, wide ones in several strips.
    // Every piece must hold exactly the pixels of one resample of the whole box.
    const int camW = 640, camH = 480;
    auto src = cameraFrame(camW, camH);
    struct Case {
        const char* label;
        int W, H;
        Matrix m;
    };
    const Case cases[] = {
        {"turned and mirrored", 1600, 1400, cameraMatrix(1, true, 3.4, camW, camH, 0, 0)},
        {"turned the other way", 1600, 1400, cameraMatrix(-1, false, 3.4, camW, camH, 0, 0)},
        {"unturned", 1600, 1400, cameraMatrix(0, false, 2.6, camW, camH, 0, 0)},
        {"wider than one strip", 2600, 500, cameraMatrix(1, true, 5.5, camW, camH, 0, -300)},
    };
    for (const Case& c : cases) {
        const int W = c.W, H = c.H;
        const std::vector<std::vector<int>> pieces = {{0, 0, 333, H},
                                                      {333, 0, W, 2},
                                                      {333, 2, W, H - 9},
                                                      {333, H - 9, W - 3, H},
                                                      {W - 3, H - 9, W, H}};
        std::vector<uint32_t> whole(size_t(W) * H, 0), parts(size_t(W) * H, 0);
        pixel::ResampleScratch scratch;
        pixel::resampleQuarterTurn(src.data(), camW, camH, camW, c.m, whole.data(), W, 0, 0, W, H,
                                   scratch);
        for (const auto& p : pieces)
            pixel::resampleQuarterTurn(src.data(), camW, camH, camW, c.m, parts.data(), W, p[0],
                                       p[1], p[2], p[3], scratch);
        size_t differ = 0, unset = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            differ += whole[i] != parts[i];
            unset += whole[i] >> 24 != 0xFF;
        }
        EXPECT_EQ(differ, 0u) << c.label;
        EXPECT_EQ(unset, 0u) << c.label;
    }
}

TEST(VideoInPlace, WideAndNarrowResamplesAgreeToTheBit) {
    // The 256-bit variant (chosen where the processor has it) and the 128-bit fallback make the
    // same pixels, on the large screens' upscales, downscales, both turns, mirrors and unturned
    // pictures, in boxes small and large (streamed), of widths that leave tails of every length.
    if (!pixel::wideResampleAvailable()) GTEST_SKIP() << "no 256-bit vectors here";
    struct Case {
        const char* label;
        int camW, camH, W, H;
        Matrix m;
        std::vector<int> box;
    };
    const Case cases[] = {
        {"android-1080",
         1280,
         720,
         1080,
         1920,
         cameraMatrix(1, true, 1.5, 1280, 720, 0, 0),
         {0, 0, 1080, 1920}},
        {"ipad-retina",
         640,
         480,
         1536,
         2048,
         cameraMatrix(1, true, 3.2, 640, 480, 0, 0),
         {0, 0, 1536, 2048}},
        {"the other turn, odd box",
         640,
         480,
         700,
         900,
         cameraMatrix(-1, false, 1.37, 640, 480, 0.3, -2.6),
         {3, 5, 698, 887}},
        {"downscale",
         1280,
         720,
         300,
         500,
         cameraMatrix(1, false, 0.41, 1280, 720, 0, 0),
         {1, 0, 299, 500}},
        {"unturned",
         640,
         480,
         900,
         700,
         cameraMatrix(0, true, 1.33, 640, 480, 0, 0),
         {0, 1, 893, 700}},
        {"narrow tail",
         640,
         480,
         37,
         300,
         cameraMatrix(1, true, 2.2, 640, 480, -5, -7),
         {0, 0, 37, 300}},
    };
    for (const Case& c : cases) {
        const auto src = cameraFrame(c.camW, c.camH);
        std::vector<uint32_t> wide(size_t(c.W) * c.H, 0), narrow(size_t(c.W) * c.H, 0);
        pixel::ResampleScratch wideScratch, narrowScratch;
        wideScratch.wide = true;
        narrowScratch.wide = false;
        const auto& b = c.box;
        pixel::resampleQuarterTurn(src.data(), c.camW, c.camH, c.camW, c.m, wide.data(), c.W, b[0],
                                   b[1], b[2], b[3], wideScratch);
        pixel::resampleQuarterTurn(src.data(), c.camW, c.camH, c.camW, c.m, narrow.data(), c.W,
                                   b[0], b[1], b[2], b[3], narrowScratch);
        size_t differ = 0, unset = 0;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const size_t i = size_t(y) * c.W + size_t(x);
                differ += wide[i] != narrow[i];
                const bool in = x >= b[0] && x < b[2] && y >= b[1] && y < b[3];
                unset += in != (narrow[i] != 0);
            }
        EXPECT_EQ(differ, 0u) << c.label;
        EXPECT_EQ(unset, 0u) << c.label;
    }
}

// Per channel, the rounded-up average of two pixels.
uint32_t average(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 24; sh += 8)
        out |= (((a >> sh & 0xFF) + (b >> sh & 0xFF) + 1) / 2) << sh;
    return out;
}

TEST(VideoInPlace, WholeAndHalfScaleTakeTheCameraPixels) {
    // A quarter turn (or none) at scale 1 on whole pixels: each destination pixel is the camera
    // pixel its centre lands on. A quarter turn at scale one half on pixel pairs (the tracker
    // frame): the 2 x 2 block around that point, the two rows of each column averaged first, then
    // the two columns. In every box, whatever the turn, mirror, sizes and stride.
    struct Case {
        const char* label;
        double scale;
        int camW, camH, turn;
        bool mirror;
        int dstW, dstH, stride, x0, y0, x1, y1;
        double dx, dy;
    };
    const Case cases[] = {
        {"turned and mirrored, whole screen", 1, 64, 36, 1, true, 36, 64, 36, 0, 0, 36, 64, 0, 0},
        {"turned, no mirror", 1, 64, 36, 1, false, 36, 64, 36, 0, 0, 36, 64, 0, 0},
        {"turned the other way, mirrored", 1, 64, 36, -1, true, 36, 64, 36, 0, 0, 36, 64, 0, 0},
        {"turned the other way", 1, 64, 36, -1, false, 36, 64, 36, 0, 0, 36, 64, 0, 0},
        {"odd sizes and stride", 1, 37, 23, 1, true, 23, 37, 29, 0, 0, 23, 37, 0, 0},
        {"box starting mid-row", 1, 64, 36, 1, true, 40, 70, 43, 3, 5, 34, 66, 2, 1},
        {"box of fewer than four rows", 1, 64, 36, -1, false, 36, 64, 36, 1, 7, 30, 10, 0, 0},
        {"box of fewer than four columns", 1, 64, 36, 1, true, 36, 64, 36, 9, 2, 12, 61, 0, 0},
        {"box of one pixel", 1, 64, 36, -1, true, 36, 64, 36, 20, 20, 21, 21, 0, 0},
        {"unturned", 1, 37, 23, 0, false, 45, 30, 47, 4, 3, 41, 26, 4, 3},
        {"unturned, mirrored", 1, 37, 23, 0, true, 45, 30, 45, 4, 3, 41, 26, 4, 3},
        // Whole phone screens, the first two in plain stores, the last in streaming ones.
        {"phone screen", 1, 1280, 720, 1, true, 720, 1280, 720, 0, 0, 720, 1280, 0, 0},
        {"phone screen, odd box", 1, 1280, 720, -1, false, 720, 1280, 723, 1, 3, 719, 1277, 0, 0},
        {"tablet screen", 1, 2048, 1536, 1, true, 1536, 2048, 1536, 0, 0, 1536, 2048, 0, 0},
        {"half, turned and mirrored", 0.5, 64, 36, 1, true, 18, 32, 18, 0, 0, 18, 32, 0, 0},
        {"half, turned", 0.5, 64, 36, 1, false, 18, 32, 18, 0, 0, 18, 32, 0, 0},
        {"half, turned the other way, mirrored", 0.5, 64, 36, -1, true, 18, 32, 18, 0, 0, 18, 32, 0,
         0},
        {"half, turned the other way", 0.5, 64, 36, -1, false, 18, 32, 18, 0, 0, 18, 32, 0, 0},
        {"half, odd sizes and box", 0.5, 74, 46, 1, true, 27, 41, 31, 2, 1, 23, 37, 0, 0},
        {"half, box of fewer than four", 0.5, 64, 36, -1, true, 18, 32, 18, 5, 6, 8, 9, 0, 0},
        {"tracker frame", 0.5, 1280, 720, 1, true, 360, 640, 360, 0, 0, 360, 640, 0, 0},
    };
    for (const Case& c : cases) {
        auto src = cameraFrame(c.camW, c.camH);
        const Matrix m = cameraMatrix(c.turn, c.mirror, c.scale, c.camW, c.camH, c.dx, c.dy);
        const Matrix inv = m.inverted();
        auto at = [&](int x, int y) {
            return src[size_t(std::clamp(y, 0, c.camH - 1)) * c.camW +
                       size_t(std::clamp(x, 0, c.camW - 1))];
        };
        std::vector<uint32_t> dst(size_t(c.stride) * c.dstH, 0x12345678);
        pixel::ResampleScratch scratch;
        pixel::resampleQuarterTurn(src.data(), c.camW, c.camH, c.camW, m, dst.data(), c.stride,
                                   c.x0, c.y0, c.x1, c.y1, scratch);
        size_t wrong = 0, touched = 0;
        std::string first;
        for (int y = 0; y < c.dstH; ++y)
            for (int x = 0; x < c.stride; ++x) {
                const uint32_t got = dst[size_t(y) * c.stride + x];
                if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) {
                    touched += got != 0x12345678u;
                    continue;
                }
                const Point p = inv.transformPoint({x + 0.5, y + 0.5});
                uint32_t want;
                if (c.scale == 1) {
                    want = at(int(std::floor(p.x)), int(std::floor(p.y)));
                } else {
                    const int sx = int(std::floor(p.x - 0.5)), sy = int(std::floor(p.y - 0.5));
                    want = average(average(at(sx, sy), at(sx, sy + 1)),
                                   average(at(sx + 1, sy), at(sx + 1, sy + 1)));
                }
                if (got != want) {
                    if (!wrong) first = std::to_string(x) + "," + std::to_string(y);
                    ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0u) << c.label << ", first at " << first;
        EXPECT_EQ(touched, 0u) << c.label;
    }
}
