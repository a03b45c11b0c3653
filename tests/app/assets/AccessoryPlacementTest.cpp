// Placement of the five accessories from the tracked face: smoothing with its starting zero
// sample and shared scale history, the family's anchors, scale limits, rotation limits, the neck
// drop, the glasses' head-turn frames, the earrings' shifts and visibility, and dragging.

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "app/assets/Earring.h"
#include "app/assets/Glasses.h"
#include "app/assets/Hair.h"
#include "app/assets/Headwear.h"
#include "app/assets/Neckwear.h"
#include "app/assets/Smoothing.h"
#include "app/model/Model.h"
#include "platform/display/Stage.h"
#include "platform/input/TouchEvent.h"

using namespace veluna;

namespace {

Value entry(double ox = 0, double oy = 0, double sx = 1, double sy = 1, int n = 16) {
    return Value::list(
        {Value("art/x.svg"), Value(7), Value(ox), Value(oy), Value(sx), Value(sy), Value(n)});
}

// A level face: eye middle (360, 500), every landmark at a distinct place.
struct Face : ::testing::Test {
    Model model;
    Face() {
        model.pts.resize(68);
        for (size_t i = 0; i < 68; ++i)
            model.pts[i] = {100.0 + 5.0 * double(i), 300.0 + 7.0 * double(i)};
        model.eyeMiddle = {360, 500};
        model.faceScale = 1;
        model.faceRotation = {0, 0, 0};
    }
    template <typename A> void run(A& a, int frames, const Value& e = entry()) {
        for (int i = 0; i < frames; ++i) a.update(e);
    }
};

TEST(Smoothing, StartsFromAZeroSampleAndSnapsOnlyWhenFull) {
    SmoothingHistory h;
    // Mean of [0, 1]: (1 + 0 + 0.5 x 0.81) / 2.71.
    EXPECT_NEAR(smooth(1.0, h, 60), 1.405 / 2.71, 1e-12);
    EXPECT_EQ(h.samples().size(), 2u);

    struct Case {
        double v;
        bool snap;
        double expected;
    } cases[] = {
        {360, true, 360},                        // beyond the threshold: the value itself
        {30, true, (30 + 15 * 0.81) / 2.71},     // within it: the mean
        {360, false, (360 + 180 * 0.81) / 2.71}, // no snapping
    };
    for (const Case& c : cases) {
        SmoothingHistory pos;
        EXPECT_NEAR(smooth(c.v, pos, 2, 20, c.snap), c.expected, 1e-9) << c.v;
    }
    // A history below capacity never snaps.
    SmoothingHistory roomy;
    EXPECT_NEAR(smooth(360, roomy, 3, 20, true), (360 + 180 * 0.81) / 2.71, 1e-9);
    // Capacity bounds the history; the newest sample is always kept.
    SmoothingHistory bounded;
    for (int i = 0; i < 10; ++i) smooth(double(i), bounded, 2, 20, true);
    EXPECT_EQ(bounded.samples().size(), 2u);
    EXPECT_EQ(bounded.samples().back(), 9.0);
}

using HairPlacement = Face;

TEST_F(HairPlacement, WorkedExample) {
    Hair hair(model);
    struct Frame {
        int frame;
        double sx, sy, tolerance;
    } frames[] = {{1, 0.648, 0.867, 0.001},
                  {6, 1.19, 1.20, 0.01},
                  {30, 1.25, 1.25, 0.005},
                  {31, 1.25, 1.25, 0.005},
                  {60, 1.25, 1.25, 0.001}};
    int done = 0;
    for (const Frame& f : frames) {
        run(hair, f.frame - done);
        done = f.frame;
        EXPECT_NEAR(hair.scaleX(), f.sx, f.tolerance) << "frame " << f.frame;
        EXPECT_NEAR(hair.scaleY(), f.sy, f.tolerance) << "frame " << f.frame;
        EXPECT_DOUBLE_EQ(hair.x(), 360) << "frame " << f.frame;
        EXPECT_DOUBLE_EQ(hair.y(), 525) << "frame " << f.frame;
    }
    EXPECT_EQ(hair.product_view_id(), 7);
}

TEST_F(HairPlacement, AnchorsAndOffsetsOfTheFamily) {
    // Converged placement (the position histories settle within a few frames).
    model.faceScale = 1.2;
    model.faceRotation = {0, 10, 0};
    model.offsetHair = {6, -4};
    model.offsetGlasses = {-3, 2};
    model.offsetNeckwear = {5, 1};
    const Value e = entry(10, 20);
    Hair hair(model);
    Headwear hat(model);
    Glasses glasses(model);
    Neckwear neck(model);
    run(hair, 80, e);
    run(hat, 80, e);
    run(glasses, 80, e);
    run(neck, 80, e);
    struct Case {
        const char* name;
        const Node& node;
        double x, y;
    } cases[] = {
        // x: ox + E.x + (0.5 yaw + drag.x) F; y: oy + E.y + drag.y + 25
        {"hair", hair, 10 + 360 + (5 + 6) * 1.2, 20 + 500 - 4 + 25},
        // the hat follows the hair's drag, without F
        {"headwear", hat, 10 + 360 + 5 + 6, 20 + 500 - 4 + 25},
        {"glasses", glasses, 10 + 360 - 3, 20 + 500 + 2 + 4},
        // x: ox + P0.x - 3 roll - yaw / 2 + drag.x; y: oy + P10.y + drop + drag.y with drop =
        // trunc(20 x scaleX) and scaleX = F + 0.75 (1 - cos 10 deg)
        {"neckwear", neck, 10 + 100 - 5 + 5,
         20 + 370 + std::trunc(20 * (1.2 + 0.75 * (1 - std::cos(10 * M_PI / 180)))) + 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.node.x(), c.x, 1e-6) << c.name;
        EXPECT_NEAR(c.node.y(), c.y, 1e-6) << c.name;
    }
    EXPECT_NEAR(neck.scaleX(), 1.2 + 0.75 * (1 - std::cos(10 * M_PI / 180)), 1e-3);
}

TEST_F(HairPlacement, ScaleLimits) {
    struct Case {
        double sx, sy;
        double hairX, hatX, glassesX, glassesY; // 0: not limited, compare to the hair's
    } cases[] = {
        // Shared history: the smoothed pair comes out near 1.6 / 1.4 -> both 1.5.
        {1.6, 1.4, 0, 1.5, 1.5, 1.5},
        {1.3, 1.1, 0, 1.5, 0, 0}, // the hat's 1.25 x puts its pair past 1.5
        {1.0, 1.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Model m;
        m.pts = model.pts;
        m.eyeMiddle = model.eyeMiddle;
        Hair hair(m);
        Headwear hat(m);
        Glasses glasses(m);
        const Value e = entry(0, 0, c.sx, c.sy);
        for (int i = 0; i < 120; ++i) {
            hair.update(e);
            hat.update(e);
            glasses.update(e);
        }
        // Hair has no limit: 1.25 x the smoothed input.
        EXPECT_GT(hair.scaleX(), 1.25 * std::min(c.sx, c.sy) - 0.01);
        if (c.hatX) {
            EXPECT_DOUBLE_EQ(hat.scaleX(), 1.5) << c.sx;
            EXPECT_DOUBLE_EQ(hat.scaleY(), 1.5) << c.sx;
        } else {
            EXPECT_NEAR(hat.scaleX(), hair.scaleX(), 1e-9) << c.sx;
        }
        if (c.glassesX) {
            EXPECT_DOUBLE_EQ(glasses.scaleX(), 1.5) << c.sx;
            EXPECT_DOUBLE_EQ(glasses.scaleY(), 1.5) << c.sx;
        } else {
            EXPECT_LE(glasses.scaleX(), 1.5) << c.sx;
            EXPECT_NEAR(glasses.scaleX(), hair.scaleX() / 1.25, 1e-9) << c.sx;
        }
    }
}

TEST_F(HairPlacement, RotationLimits) {
    struct Case {
        int roll;
        double hair, glasses;
    } cases[] = {{40, 25, 35}, {-40, -25, -35}, {20, 20, 20}, {0, 0, 0}};
    for (const Case& c : cases) {
        Model m;
        m.pts = model.pts;
        m.faceRotation = {0, 0, c.roll};
        Hair hair(m);
        Headwear hat(m);
        Glasses glasses(m);
        Neckwear neck(m);
        for (int i = 0; i < 200; ++i) {
            hair.update(entry());
            hat.update(entry());
            glasses.update(entry());
            neck.update(entry());
        }
        EXPECT_NEAR(hair.rotation(), c.hair, 0.01) << c.roll;
        EXPECT_NEAR(hat.rotation(), c.hair, 0.01) << c.roll;
        EXPECT_NEAR(glasses.rotation(), c.glasses, 0.01) << c.roll;
        EXPECT_EQ(neck.rotation(), 0) << c.roll;
    }
    // A tiny artwork is not turned at all.
    Hair tiny(model);
    model.faceRotation = {0, 0, 20};
    run(tiny, 5, entry(0, 0, 0.01, 0.01));
    EXPECT_EQ(tiny.rotation(), 0);
}

TEST_F(HairPlacement, NeckDropFollowsPitchAndScale) {
    struct Case {
        int pitch;
        double faceScale;
        double drop;
    } cases[] = {{0, 1, 20}, {5, 1, 70}, {-1, 1, 10}, {3, 1.5, 75}, {-3, 1, -10}, {0, 1.03, 20}};
    for (const Case& c : cases) {
        Model m;
        m.pts = model.pts;
        m.faceScale = c.faceScale;
        m.faceRotation = {c.pitch, 0, 0};
        Neckwear neck(m);
        for (int i = 0; i < 200; ++i) neck.update(entry());
        EXPECT_NEAR(neck.y() - m.pts[10].y, c.drop, 1e-6) << c.pitch << " " << c.faceScale;
    }
}

TEST_F(HairPlacement, SmoothingCalmsLandmarkNoiseOnAStillFace) {
    // The eye middle of a still face wobbling by up to 2 units, as a tracker's landmarks do.
    Glasses glasses(model);
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24) - 0.5) * 4.0;
    };
    std::vector<double> in, out;
    for (int i = 0; i < 200; ++i) {
        model.eyeMiddle = {360 + noise(), 500 + noise()};
        glasses.update(entry());
        if (i >= 20) {
            in.push_back(model.eyeMiddle.x);
            out.push_back(glasses.x());
        }
    }
    auto spread = [](const std::vector<double>& v) {
        double mean = 0, var = 0;
        for (double x : v) mean += x;
        mean /= double(v.size());
        for (double x : v) var += (x - mean) * (x - mean);
        return std::sqrt(var / double(v.size()));
    };
    EXPECT_LT(spread(out), 0.75 * spread(in));
    EXPECT_NEAR(std::accumulate(out.begin(), out.end(), 0.0) / double(out.size()), 360, 0.3);
}

TEST(GlassesFrames, HeadTurnIndexForSixteenFrames) {
    struct Case {
        int yaw, index;
    } cases[] = {{10, 4}, {2, 0},   {-1, 15}, {-10, 12}, {0, 0},   {3, 1},  {20, 8},
                 {35, 8}, {-20, 8}, {-35, 8}, {-3, 14},  {-18, 8}, {-17, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(Glasses::frameIndex(c.yaw, 16), c.index) << "yaw " << c.yaw;
}

using EarringPlacement = Face;

TEST_F(EarringPlacement, ShiftsWidthsVisibilityAndTurn) {
    // Pieces stand in for the artwork's `left` and `right`.
    struct Case {
        int yaw, roll;
        double sx;
        double leftShift, rightShift, leftWidth, rightWidth;
        bool leftShown, rightShown;
        double leftTurn, rightTurn;
    } cases[] = {
        {12, 0, 1, 6, -12, 1, 0.4, true, false, 0, 0},
        {-12, 0, 1, 12, -6, 0.4, 1, false, true, 0, 0},
        {0, 0, 1, 0, 0, 0.4, 0.4, true, true, 0, 0},
        {3, 0, 1, 0, -3, 0.5, 0.4, true, true, 0, 0},
        {-3, 0, 1, 3, 0, 0.4, 0.5, true, true, 0, 0},
        {10, 0, 1, 5, -10, 10.0 / 6, 0.4, true, true, 0, 0},
        {-11, 0, 1, 11, -5.5, 0.4, 11.0 / 6, false, true, 0, 0},
        {0, -8, 1, 0, 0, 0.4, 0.4, true, true, -8, 0},
        {0, 8, 1, 0, 0, 0.4, 0.4, true, true, 0, 8},
        // A negative factor keeps both pieces at full width.
        {12, 0, -2, 6, -12, 2, 2, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        Earring earrings(model);
        auto left = make<Node>(), right = make<Node>();
        earrings.setPieces(left, right);
        EXPECT_FALSE(left->visible);
        model.faceRotation = {0, c.yaw, c.roll};
        model.faceScale = 1.2;
        earrings.update(entry(3, 4, c.sx, 1.5));
        const double leftWidth = std::min(c.leftWidth, c.sx < 0 ? 2.0 : 1.0);
        const double rightWidth = std::min(c.rightWidth, c.sx < 0 ? 2.0 : 1.0);
        const std::string what = "yaw " + std::to_string(c.yaw) + " roll " + std::to_string(c.roll);
        const auto [leftLobe, rightLobe] = Earring::lobes(model.pts);
        EXPECT_NEAR(left->x(), 3 + leftLobe.x + c.leftShift, 1e-9) << what;
        EXPECT_NEAR(right->x(), 3 + rightLobe.x + c.rightShift, 1e-9) << what;
        EXPECT_NEAR(left->y(), 4 + leftLobe.y, 1e-9) << what;
        EXPECT_NEAR(right->y(), 4 + rightLobe.y, 1e-9) << what;
        const double unit = 0.5 * 1.2 * (c.sx < 0 ? 1.0 : c.sx);
        EXPECT_NEAR(left->scaleX(), unit * leftWidth, 1e-9) << what;
        EXPECT_NEAR(right->scaleX(), unit * rightWidth, 1e-9) << what;
        EXPECT_NEAR(left->scaleY(), 0.5 * 1.2 * 1.5, 1e-9) << what;
        EXPECT_EQ(left->visible, c.leftShown) << what;
        EXPECT_EQ(right->visible, c.rightShown) << what;
        EXPECT_NEAR(left->rotation(), c.leftTurn, 1e-9) << what;
        EXPECT_NEAR(right->rotation(), c.rightTurn, 1e-9) << what;
    }
}

TEST(EarringLobes, HangJustOutsideTheContourBelowTheCheeks) {
    // Contour points 2 and 12 of a face 200 wide, level and leaning.
    struct Case {
        Point left, right, leftLobe, rightLobe;
    } cases[] = {
        {{100, 300}, {300, 300}, {90, 300}, {310, 300}},
        {{100, 300}, {300, 340}, {90, 298}, {310, 342}},
    };
    for (const Case& c : cases) {
        std::vector<Point> pts(68);
        pts[2] = c.left;
        pts[12] = c.right;
        const auto [l, r] = Earring::lobes(pts);
        EXPECT_NEAR(l.x, c.leftLobe.x, 1e-9);
        EXPECT_NEAR(l.y, c.leftLobe.y, 1e-9);
        EXPECT_NEAR(r.x, c.rightLobe.x, 1e-9);
        EXPECT_NEAR(r.y, c.rightLobe.y, 1e-9);
    }
    EXPECT_EQ(Earring::lobes(std::vector<Point>(5)), (std::pair<Point, Point>{}));
}

TEST_F(EarringPlacement, NoSmoothingAndFollowsTheDragOffsets) {
    Earring earrings(model);
    auto left = make<Node>(), right = make<Node>();
    earrings.setPieces(left, right);
    model.offsetEarringLeft = {7, -2};
    model.offsetEarringRight = {-5, 3};
    earrings.update(entry(0, 0));
    const auto [leftLobe, rightLobe] = Earring::lobes(model.pts);
    EXPECT_DOUBLE_EQ(left->x(), leftLobe.x + 7);
    EXPECT_DOUBLE_EQ(right->y(), rightLobe.y + 3);
    earrings.unload();
    EXPECT_EQ(model.offsetEarringLeft, (Point{0, 0}));
    EXPECT_EQ(model.offsetEarringRight, (Point{0, 0}));
}

TEST_F(HairPlacement, DraggingGlassesMovesThemInLaterFrames) {
    auto stage = make<Stage>(720, 1280);
    auto glasses = make<Glasses>(model);
    stage->addChild(glasses);
    run(*glasses, 5);
    const double before = glasses->x();
    auto touch = [&](Node& target, const char* type, Point at) {
        TouchEvent ev(type, true, 0, at, 0);
        target.dispatch(ev);
    };
    touch(*glasses, TouchEvent::TOUCH_DOWN, {100, 200});
    touch(*glasses, TouchEvent::TOUCH_MOVE, {115.4, 200.2});
    EXPECT_EQ(model.offsetGlasses, (Point{15, 0}));
    touch(*glasses, TouchEvent::TOUCH_MOVE, {130, 200});
    touch(*stage, TouchEvent::TOUCH_UP, {130, 200}); // released elsewhere on the screen
    touch(*glasses, TouchEvent::TOUCH_MOVE, {400, 300});
    EXPECT_EQ(model.offsetGlasses, (Point{30, 0}));
    run(*glasses, 5);
    EXPECT_NEAR(glasses->x(), before + 30, 1e-9);
    // A second drag starts from the offset it left.
    touch(*glasses, TouchEvent::TOUCH_DOWN, {10, 10});
    touch(*glasses, TouchEvent::TOUCH_MOVE, {20, 5});
    EXPECT_EQ(model.offsetGlasses, (Point{40, -5}));
    touch(*glasses, TouchEvent::TOUCH_UP, {20, 5});
    glasses->unload();
    EXPECT_EQ(model.offsetGlasses, (Point{0, 0}));
}

} // namespace
