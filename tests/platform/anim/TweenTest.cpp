/*
 * Drives tweens on a virtual clock, so every value can be checked at a known display tick without
 * real waiting. A test creates a tween on a Sprite, lets the loop run for some frames and then
 * reads the node's properties and the completion flags. Values change only on ticks, which is why
 * durations are counted in frames. The later tests cover how a tween ends early: killed, left
 * without its node, or replaced by another tween of the same property.
 */
#include <gtest/gtest.h>

#include "platform/anim/Tween.h"
#include "platform/core/EventLoop.h"
#include "platform/display/Sprite.h"

using namespace veluna;

namespace {
// Milliseconds between two display ticks at 30 frames per second, about 33.3.
constexpr double FRAME = 1000.0 / 30.0;

struct TweenTest : ::testing::Test {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    std::shared_ptr<Sprite> node = make<Sprite>();
};
} // namespace

TEST_F(TweenTest, ReachesExactEndValuesAtTheFirstTickAfterItsDurationAndCompletesOnce) {
    struct Case {
        double seconds;
        double delay;
        double doneAt; // first display tick at or after delay + duration
    };
    const Case cases[] = {
        {0.25, 0.0, 8 * FRAME}, // 250 ms falls between ticks 7 and 8
        {0.1, 0.2, 9 * FRAME},  // 300 ms lands on tick 9
        {0.0, 0.0, 1 * FRAME},  // applied at the next tick
        {0.7, 0.0, 21 * FRAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The fixture's loop exists as well, but this one has to drive the tween, because the
        // completion time is read from its clock.
        EventLoop caseLoop(EventLoop::ClockMode::Virtual);
        auto n = make<Sprite>();
        n->setPosition(10, 20);
        int completions = 0;
        double completedAt = -1;
        Tween::to(n, c.seconds)
            .x(-160.5)
            .y(3)
            .alpha(0.25)
            .delay(c.delay)
            .ease(Ease::cubicOut)
            .onComplete([&] {
                ++completions;
                completedAt = caseLoop.now();
            });
        // Stops half a frame before the expected tick. In the first case that is 266.7 - 16.7 =
        // 250 ms: the duration is over, yet nothing may complete until a tick comes.
        caseLoop.runFor(c.doneAt - FRAME / 2);
        EXPECT_EQ(completions, 0);
        EXPECT_NE(n->x(), -160.5);
        // One more frame crosses exactly one tick, the one at doneAt.
        caseLoop.runFor(FRAME);
        EXPECT_EQ(completions, 1);
        EXPECT_NEAR(completedAt, c.doneAt, 1e-3);
        // Compared exactly, since the last tick must set the target itself and not a rounded
        // interpolation.
        EXPECT_EQ(n->x(), -160.5);
        EXPECT_EQ(n->y(), 3.0);
        EXPECT_EQ(n->alpha(), 0.25);
        caseLoop.runFor(1000);
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(Tween::isTweening(n.get()));
    }
}

TEST_F(TweenTest, FollowsItsEaseAndTakesStartValuesWhenTheDelayEnds) {
    node->setX(0);
    Tween::to(node, 0.2).x(100).delay(0.1).ease(Ease::cubicOut);
    // At about 67 ms the 100 ms delay is still running, so x must be untouched.
    loop.runFor(2 * FRAME);
    EXPECT_EQ(node->x(), 0.0);
    node->setX(20);         // moved by someone else during the delay
    loop.runFor(4 * FRAME); // 200 ms: halfway through the 200 ms tween that began at 100 ms
    // Half the time gives 0.875 on cubicOut, so x is 20 + 70 = 90. Had the start value 0 been
    // taken at creation, x would be 87.5.
    EXPECT_NEAR(node->x(), 20 + 80 * 0.875, 1e-6);
}

TEST_F(TweenTest, KillTweensOfStopsWhereItIsWithoutCompleting) {
    node->setAlpha(1);
    bool completed = false;
    Tween::to(node, 0.5).alpha(0).onComplete([&] { completed = true; });
    // A second node with its own tween shows that the kill is limited to the node it names.
    auto other = make<Sprite>();
    Tween::to(other, 0.5).alpha(0);
    loop.runFor(5 * FRAME);
    // Five frames are about 167 of the 500 ms, so this is just some value on the way, which must
    // then stay frozen.
    double halfway = node->alpha();
    EXPECT_GT(halfway, 0.0);
    EXPECT_LT(halfway, 1.0);
    Tween::killTweensOf(node);
    loop.runFor(1000);
    EXPECT_EQ(node->alpha(), halfway);
    EXPECT_FALSE(completed);
    EXPECT_EQ(other->alpha(), 0.0);
}

TEST_F(TweenTest, ADestroyedNodeEndsItsTweenSilently) {
    bool completed = false;
    auto handle = Tween::to(node, 0.25).x(50).onComplete([&] { completed = true; });
    loop.runFor(2 * FRAME);
    // Drops the fixture's reference in mid-tween. The expectations below hold only if the tween
    // does not keep the node alive itself.
    node.reset();
    loop.runFor(1000);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(handle.isActive());
}

TEST_F(TweenTest, ANewTweenOfTheSamePropertyTakesItOverSoTheOldOnCompleteNeverFires) {
    // A panel sliding out (hidden at the end) and then sent back in before the slide ends.
    node->setX(0);
    bool hidden = false;
    auto out =
        Tween::to(node, 0.25).x(-100).ease(Ease::cubicOut).onComplete([&] { hidden = true; });
    bool faded = false;
    Tween::to(node, 0.5).alpha(0.5).onComplete([&] { faded = true; });
    loop.runFor(3 * FRAME);
    bool slidIn = false;
    // Starts at 100 ms, while the slide out has 150 ms left. If the old tween survived, its
    // callback would mark the panel hidden after it had come back.
    Tween::to(node, 0.25).x(0).ease(Ease::cubicOut).onComplete([&] { slidIn = true; });
    loop.runFor(1000);
    EXPECT_FALSE(hidden);
    EXPECT_FALSE(out.isActive());
    EXPECT_TRUE(slidIn);
    EXPECT_EQ(node->x(), 0.0);
    EXPECT_TRUE(faded); // a different property keeps its own tween
    EXPECT_EQ(node->alpha(), 0.5);
}

TEST_F(TweenTest, OnCompleteMayStartTheNextTweenOfTheNode) {
    int step = 0;
    // The second tween is created while the first is still delivering its completion, so finishing
    // the first must not remove or block the new one.
    Tween::to(node, 0.1).x(10).onComplete([&] {
        step = 1;
        Tween::to(node, 0.1).x(30).onComplete([&] { step = 2; });
    });
    loop.runFor(1000);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(node->x(), 30.0);
}
