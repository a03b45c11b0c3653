#include <gtest/gtest.h>

#include "platform/input/ScrollPhysics.h"

using namespace veluna;
using Phase = ScrollPhysics::Phase;

namespace {
constexpr double FRAME = ScrollPhysics::FRAME_MS;

// A list of 1000 px in a 300 px viewport, slop 10 px.
ScrollPhysics list() {
    ScrollPhysics p(10);
    p.setRange(1000, 300);
    return p;
}

// Moves the finger from `from` at `speed` px/ms (negative: toward smaller values) for `ms`,
// sampling every 10 ms, then lifts it. Returns the release time.
double flick(ScrollPhysics& p, double from, double speed, double ms, double t0 = 0) {
    p.press(from, t0);
    for (double t = 10; t <= ms; t += 10) p.drag(from + speed * t, t0 + t);
    p.release(t0 + ms);
    return t0 + ms;
}

// Ticks at the display rate until the motion settles; returns the time it settled.
double settle(ScrollPhysics& p, double t, double maxMs = 10000) {
    double end = t + maxMs;
    while (p.moving() && t < end) {
        t += FRAME;
        p.tick(t);
    }
    return t;
}
} // namespace

TEST(ScrollPhysics, FollowsTheFingerOnceItPassesTheSlop) {
    auto p = list();
    p.press(500, 0);
    p.drag(495, 10);
    EXPECT_EQ(p.position(), 0.0);
    EXPECT_FALSE(p.dragged());
    p.drag(480, 20); // past the slop: the drag is anchored here
    EXPECT_EQ(p.phase(), Phase::Dragging);
    p.drag(380, 30);
    EXPECT_EQ(p.position(), 100.0);
    p.drag(430, 40);
    EXPECT_EQ(p.position(), 50.0);
    EXPECT_TRUE(p.dragged());
}

TEST(ScrollPhysics, MomentumCarriesAFlickAndDecaysToAStop) {
    struct Case {
        double speed; // finger px/ms (toward the start of the finger axis scrolls forward)
        double minTravel, maxTravel;
    };
    // Geometric decay of 0.95 per frame: a fling at v px/ms travels at most v * FRAME * 19.
    const Case cases[] = {{-0.5, 250, 317}, {-1.0, 550, 634}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        ScrollPhysics p(10);
        p.setRange(5000, 300);
        double t = flick(p, 2000, c.speed, 100);
        double atRelease = p.position();
        EXPECT_EQ(p.phase(), Phase::Flinging);
        EXPECT_NEAR(p.velocity(), -c.speed, 1e-9);
        double settledAt = settle(p, t);
        EXPECT_EQ(p.phase(), Phase::Idle);
        EXPECT_LT(settledAt - t, 5000);
        double travel = p.position() - atRelease;
        EXPECT_GT(travel, c.minTravel);
        EXPECT_LT(travel, c.maxTravel);
    }
}

TEST(ScrollPhysics, VelocityComesOnlyFromTheLastHundredMilliseconds) {
    auto p = list();
    p.press(800, 0);
    for (double t = 10; t <= 100; t += 10) p.drag(800 - 2 * t, t); // fast, then held still
    p.release(250);
    EXPECT_EQ(p.phase(), Phase::Idle);
    EXPECT_EQ(p.velocity(), 0.0);
    EXPECT_TRUE(p.dragged());
}

TEST(ScrollPhysics, PullingPastAnEndResistsAndSpringsBackExactly) {
    struct Case {
        double pull; // finger travel past the end
        bool atStart;
    };
    for (const Case& c : {Case{200, true}, Case{200, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.pull);
        auto p = list();
        if (!c.atStart) p.scrollTo(700, 0, 0);
        double finger = 500;
        p.press(finger, 0);
        p.drag(finger + (c.atStart ? 20 : -20), 10); // anchored at the slop crossing
        double to = finger + (c.atStart ? 20 + c.pull : -20 - c.pull);
        p.drag(to, 1000);
        double over = c.atStart ? -p.position() : p.position() - 700;
        EXPECT_GT(over, 0.0);
        EXPECT_LT(over, c.pull * ScrollPhysics::OVERSCROLL_RESISTANCE);
        EXPECT_LT(over, 300.0); // never more than the viewport
        p.release(2000);
        EXPECT_EQ(p.phase(), Phase::Returning);
        p.tick(2000 + ScrollPhysics::SPRING_BACK_MS / 2);
        double mid = c.atStart ? -p.position() : p.position() - 700;
        EXPECT_GT(mid, 0.0);
        EXPECT_LT(mid, over / 2); // eased out: more than half the way back at half the time
        p.tick(2000 + ScrollPhysics::SPRING_BACK_MS);
        EXPECT_EQ(p.position(), c.atStart ? 0.0 : 700.0);
        EXPECT_EQ(p.phase(), Phase::Idle);
    }
}

TEST(ScrollPhysics, AFlingIntoAnEndOvershootsALittleAndReturns) {
    auto p = list();
    p.scrollTo(400, 0, 0);
    double t = flick(p, 500, -3.0, 30); // 3 px/ms toward the end
    EXPECT_EQ(p.phase(), Phase::Flinging);
    double deepest = p.position();
    while (p.moving() && t < 10000) {
        t += FRAME;
        p.tick(t);
        deepest = std::max(deepest, p.position());
    }
    EXPECT_GT(deepest, 700.0);
    EXPECT_LE(deepest, 700.0 + ScrollPhysics::MAX_FLING_OVERSCROLL * 300);
    EXPECT_EQ(p.position(), 700.0);
}

TEST(ScrollPhysics, APressStopsAMotionAndCountsAsADrag) {
    auto p = list();
    double t = flick(p, 800, -1.0, 100);
    p.tick(t + FRAME);
    EXPECT_TRUE(p.moving());
    double where = p.position();
    EXPECT_TRUE(p.press(400, t + 2 * FRAME));
    p.tick(t + 10 * FRAME);
    EXPECT_EQ(p.position(), where);
    p.release(t + 11 * FRAME);
    EXPECT_TRUE(p.dragged());
    EXPECT_FALSE(p.moving());
    // A later still press on the resting list is not a drag.
    EXPECT_FALSE(p.press(400, t + 20 * FRAME));
    p.release(t + 21 * FRAME);
    EXPECT_FALSE(p.dragged());
}

TEST(ScrollPhysics, ScrollToClampsAndAnimatesWithAnEaseOut) {
    auto p = list();
    p.scrollTo(5000, 0, 0);
    EXPECT_EQ(p.position(), 700.0);
    p.scrollTo(-50, 300, 1000);
    EXPECT_EQ(p.phase(), Phase::Animating);
    p.tick(1150);
    EXPECT_NEAR(p.position(), 700 * (1 - 0.875), 1e-9);
    p.tick(1300);
    EXPECT_EQ(p.position(), 0.0);
    EXPECT_FALSE(p.moving());
}

TEST(ScrollPhysics, ContentShorterThanTheViewportOnlyOverscrolls) {
    ScrollPhysics p(10);
    p.setRange(200, 300);
    EXPECT_EQ(p.maxScroll(), 0.0);
    double t = flick(p, 500, -2.0, 100);
    EXPECT_GT(p.position(), 0.0);
    settle(p, t);
    EXPECT_EQ(p.position(), 0.0);
}
