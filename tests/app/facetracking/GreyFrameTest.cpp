// The grey tracker frame made straight from the camera picture: the same picture as the colour
// tracker frame turned grey, on every camera transform the driver builds.

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/facetracking/GreyFrame.h"
#include "app/facetracking/TrackingMath.h"
#include "platform/display/BitmapData.h"

using namespace veluna;

namespace {

// A picture with edges and gradients in every channel, so a wrong row, column, mirror or weight
// shows.
std::vector<uint32_t> picture(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t r = uint32_t(x * 255 / (w - 1));
            const uint32_t g = uint32_t(y * 255 / (h - 1));
            const uint32_t b = ((x / 7 + y / 5) % 2) ? 230u : uint32_t(rng() % 40);
            px[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return px;
}

int luma(uint32_t p) {
    return int(
        std::lround(0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF)));
}

TEST(GreyFrame, MatchesTheColourFrameInGreyOnEveryCameraTransform) {
    struct Case {
        const char* index;
        int sdk;
        int cw, ch; // camera picture
        int tw, th; // tracker frame
    };
    const Case cases[] = {
        {"1", 22, 1280, 720, 360, 640},  // widescreen front, halved
        {"1", 100, 1280, 720, 360, 640}, // the other front turn
        {"0", 22, 1280, 720, 360, 640},  // back: turned, not mirrored
        {"1", 22, 640, 480, 480, 640},   // 4:3 front at scale 1
        {"0", 22, 640, 480, 480, 640},
        {"1", 22, 960, 540, 360, 640}, // a scale that falls between pixels
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.index) + " sdk " + std::to_string(c.sdk) + " " +
                                 std::to_string(c.cw) + "x" + std::to_string(c.ch);
        const std::vector<uint32_t> px = picture(c.cw, c.ch);
        const auto* bytes = reinterpret_cast<const uint8_t*>(px.data());
        const Matrix m = tracking::frameTransform(c.index, c.sdk, double(c.th) / c.cw, c.tw, c.th);
        BitmapData colour(c.tw, c.th, false, 0xFF000000);
        colour.drawFrame(bytes, c.cw, c.ch, c.cw * 4, m, true);
        std::vector<uint8_t> grey(size_t(c.tw) * size_t(c.th), 7);
        tracking::GreyFrameScratch scratch;
        ASSERT_TRUE(tracking::drawGreyFrame(bytes, c.cw, c.ch, c.cw * 4, m, grey.data(), c.tw, c.th,
                                            c.tw, scratch))
            << what;
        int worst = 0;
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; ++x)
                worst = std::max(worst, std::abs(int(grey[size_t(y) * size_t(c.tw) + size_t(x)]) -
                                                 luma(colour.getPixel32(x, y))));
        EXPECT_LE(worst, 1) << what;
    }
}

TEST(GreyFrame, WritesOnlyThePictureBoxAndRefusesOtherTransforms) {
    const std::vector<uint32_t> px(64 * 32, 0xFFFFFFFF);
    const auto* bytes = reinterpret_cast<const uint8_t*>(px.data());
    std::vector<uint8_t> grey(40 * 80, 7);
    tracking::GreyFrameScratch scratch;
    // A 64 x 32 picture turned into the left 32 x 64 of a 40 x 80 frame.
    Matrix turn(0, 1, -1, 0, 32, 0);
    ASSERT_TRUE(
        tracking::drawGreyFrame(bytes, 64, 32, 64 * 4, turn, grey.data(), 40, 80, 40, scratch));
    EXPECT_EQ(grey[0], 255);
    EXPECT_EQ(grey[63 * 40 + 31], 255);
    EXPECT_EQ(grey[63 * 40 + 32], 7); // right of the box
    EXPECT_EQ(grey[64 * 40], 7);      // below it

    std::vector<uint8_t> untouched(40 * 80, 7);
    Matrix tilted;
    tilted.rotate(0.3);
    EXPECT_FALSE(tracking::drawGreyFrame(bytes, 64, 32, 64 * 4, tilted, untouched.data(), 40, 80,
                                         40, scratch));
    Matrix offGrid(0, 1, -1, 0, 32.5, 0);
    EXPECT_FALSE(tracking::drawGreyFrame(bytes, 64, 32, 64 * 4, offGrid, untouched.data(), 40, 80,
                                         40, scratch));
    EXPECT_EQ(untouched, std::vector<uint8_t>(40 * 80, 7));
}

} // namespace
