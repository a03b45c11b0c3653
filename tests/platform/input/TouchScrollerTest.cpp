/*
 * Runs a TouchScroller on a stage with a virtual clock and checks the content's position, the
 * scroll events, the taps on rows and the indicator. Touches enter through the InputManager in
 * stage coordinates and drag the content at once, but coasting, springing back and fading need
 * loop.runFor() to pass time. Scroll and content positions have opposite signs: scrollY 150 puts
 * the holder at y -150.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"
#include "platform/input/TouchScroller.h"

using namespace veluna;

namespace {
constexpr double FRAME = 1000.0 / 30.0;

// Ten 100 px rows in a 300 px viewport at (50, 100): the content scrolls 0..700.
struct ScrollerTest : ::testing::Test {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    std::shared_ptr<Stage> stage = make<Stage>(720, 1280);
    InputManager input{stage, 160};
    std::shared_ptr<Sprite> container = make<Sprite>();
    std::shared_ptr<Sprite> holder = make<Sprite>();
    std::vector<std::string> taps;
    std::vector<Subscription> subs;

    ScrollerTest() {
        container->setPosition(50, 100);
        container->graphics.beginFill(0xFFFFFF, 0.01);
        container->graphics.drawRect(0, 0, 200, 300);
        container->graphics.endFill();
        for (int i = 0; i < 10; ++i) {
            auto row = make<Sprite>();
            row->name = "row" + std::to_string(i);
            row->graphics.beginFill(0x808080);
            row->graphics.drawRect(0, 0, 200, 100);
            row->graphics.endFill();
            row->setY(i * 100);
            holder->addChild(row);
        }
        container->addChild(holder);
        stage->addChild(container);
    }
    // The caller owns the returned scroller, while the tap handlers kept in `subs` hold a raw
    // pointer to it. Once the scroller is gone, `subs` must be cleared before a row is tapped
    // again. A tap is noted only if wasDragged() is false at that moment, which tells a choice
    // from a scroll.
    std::unique_ptr<TouchScroller> attach(TouchScroller::Options o = {}) {
        auto s = std::make_unique<TouchScroller>(input, container, holder, Rect{0, 0, 200, 300},
                                                 Rect{0, 0, 200, 1000}, o);
        for (auto& row : holder->children()) {
            Node* r = row.get();
            TouchScroller* sc = s.get();
            subs.push_back(row->on(TouchEvent::TAP, [this, r, sc] {
                if (!sc->wasDragged()) taps.push_back(r->name);
            }));
        }
        return s;
    }
    // A finger stroke on the stage at `x`, from y0 to y1 over `ms`, sampled every frame.
    void stroke(double x, double y0, double y1, double ms) {
        double t = loop.now();
        input.touchDown(1, x, y0, t);
        // At least one step, so a stroke of 0 ms still sends a move. The last step lands exactly
        // on y1, so the lift adds no travel.
        int steps = std::max(1, int(ms / FRAME));
        for (int i = 1; i <= steps; ++i) {
            loop.runFor(ms / steps);
            input.touchMove(1, x, y0 + (y1 - y0) * i / steps, loop.now());
        }
        input.touchUp(1, x, y1, loop.now());
    }
};
} // namespace

TEST_F(ScrollerTest, FollowsTheFingerAndSpringsBackFromTheStart) {
    auto scroller = attach();
    EXPECT_EQ(holder->y(), 0.0);
    input.touchDown(1, 100, 350, loop.now());
    loop.runFor(FRAME);
    input.touchMove(1, 100, 330, loop.now()); // past the slop: anchored here
    loop.runFor(FRAME);
    input.touchMove(1, 100, 180, loop.now());
    // Travel counts from the anchor at 330, not from the press at 350: 330 - 180 = 150.
    EXPECT_EQ(scroller->scrollY(), 150.0);
    EXPECT_EQ(holder->y(), -150.0);
    loop.runFor(2000);
    input.touchMove(1, 100, 600, loop.now()); // pulled far past the start
    EXPECT_LT(holder->y(), 300.0);
    EXPECT_GT(holder->y(), 0.0);
    loop.runFor(200);
    input.touchUp(1, 100, 600, loop.now());
    // The two extra frames leave room for the tick that completes the spring-back.
    loop.runFor(ScrollPhysics::SPRING_BACK_MS + 2 * FRAME);
    EXPECT_EQ(holder->y(), 0.0);
    EXPECT_FALSE(scroller->isScrolling());
}

TEST_F(ScrollerTest, AFlickCarriesOnAndEndsInsideTheContent) {
    auto scroller = attach();
    std::vector<std::string> events;
    auto a = scroller->on(TouchScroller::SCROLL_START, [&] { events.push_back("start"); });
    auto b = scroller->on(TouchScroller::SCROLL_END, [&] { events.push_back("end"); });
    stroke(100, 380, 280, 100); // 1 px/ms upward
    double released = scroller->scrollY();
    EXPECT_TRUE(scroller->isScrolling());
    loop.runFor(5000);
    EXPECT_GT(scroller->scrollY(), released + 300);
    EXPECT_LE(scroller->scrollY(), 700.0);
    // The drag and the coasting after it form one scroll, with a single start and a single end.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
}

TEST_F(ScrollerTest, TapsOnRowsAreKeptOnlyWhenTheListWasNotDragged) {
    auto scroller = attach();
    input.touchDown(1, 100, 150, loop.now());
    input.touchUp(1, 100, 150, loop.now() + 50);
    EXPECT_EQ(taps, (std::vector<std::string>{"row0"}));

    stroke(100, 380, 250, 300); // a drag that ends on a row
    EXPECT_EQ(taps.size(), 1u);

    // Catching the still-moving list is not a tap on the row under the finger either.
    stroke(100, 380, 280, 100);
    loop.runFor(2 * FRAME);
    // Had the list come to rest already, the touch below would be an ordinary tap and the check
    // would mean nothing.
    ASSERT_TRUE(scroller->isScrolling());
    input.touchDown(1, 100, 200, loop.now());
    // A still touch of 40 ms is a tap to the InputManager; the row stays out of `taps` because
    // catching a moving list counts as a drag.
    input.touchUp(1, 100, 200, loop.now() + 40);
    EXPECT_EQ(taps.size(), 1u);
    EXPECT_FALSE(scroller->isScrolling());
}

TEST_F(ScrollerTest, OnlyTheEnabledAxisScrollsAndTheIndicatorSitsOnTheChosenSide) {
    struct Case {
        TouchScroller::IndicatorSide side;
        bool leftEdge;
    };
    for (const auto& c : {Case{TouchScroller::IndicatorSide::End, false},
                          Case{TouchScroller::IndicatorSide::Start, true}}) {
        TouchScroller::Options o;
        o.indicatorSide = c.side;
        auto scroller = attach(o);
        holder->setPosition(0, 0);
        stroke(100, 380, 300, 400);
        stroke(300, 300, 300, 0); // a press off the list does not move it
        EXPECT_EQ(holder->x(), 0.0);
        // Measured in the container's space, which is 200 px wide: x below 10 is the left edge, a
        // right side above 190 the right edge.
        Rect bar = scroller->indicator()->getBounds(container.get());
        EXPECT_FALSE(bar.isEmpty());
        EXPECT_LT(bar.width, 10.0);
        if (c.leftEdge) {
            EXPECT_LT(bar.x, 10.0);
        } else {
            EXPECT_GT(bar.right(), 190.0);
        }
        EXPECT_GT(bar.y, 0.0); // scrolled down a little: the bar has moved from the top
        EXPECT_GT(scroller->indicator()->alpha(), 0.0);
        loop.runFor(4000);
        EXPECT_FALSE(scroller->isScrolling());
        EXPECT_EQ(scroller->indicator()->alpha(), 0.0); // faded once the list rests
        scroller.reset();
        EXPECT_EQ(holder->mask(), nullptr);
        // The tap handlers still point to the destroyed scroller, so they go before the next
        // attach() adds its own.
        subs.clear();
    }
    TouchScroller::Options sideways;
    sideways.horizontal = true;
    // With the vertical axis off, a stroke of 180 px must leave y at 0, and the extra second would
    // show any late coasting. The content is as wide as the viewport, so there is no sideways
    // range either.
    sideways.vertical = false;
    holder->setPosition(0, 0);
    auto scroller = attach(sideways);
    stroke(100, 380, 200, 300);
    loop.runFor(1000);
    EXPECT_EQ(holder->y(), 0.0);
}

TEST_F(ScrollerTest, ScrollToAnimatesOnTheLoopClockAndClamps) {
    auto scroller = attach();
    // The duration is in seconds, so the motion ends after 300 ms. The target 2000 is clamped to
    // 1000 - 300 = 700, and easing out puts the list beyond the halfway mark of 350 at half the
    // time.
    scroller->scrollTo(0, 2000, 0.3);
    loop.runFor(150);
    EXPECT_GT(scroller->scrollY(), 350.0);
    EXPECT_LT(scroller->scrollY(), 700.0);
    loop.runFor(200);
    EXPECT_EQ(scroller->scrollY(), 700.0);
    EXPECT_EQ(holder->y(), -700.0);
    // Without a duration the list jumps at once, before the loop runs again.
    scroller->scrollTo(0, 100);
    EXPECT_EQ(holder->y(), -100.0);
}
