#include "app/components/Scroller.h"

#include <gtest/gtest.h>

#include "platform/core/EventLoop.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"

namespace veluna {
namespace {

struct ScrollerTest : ::testing::Test {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    std::shared_ptr<Stage> stage = make<Stage>(720, 1280);
    InputManager input{stage, 320};
    // A column at (600, 100), 120 wide and 600 high.
    std::shared_ptr<Scroller> panel = make<Scroller>(
        600, 100, 120, 600, Scroller::Direction::Vertical, Scroller::IndicatorSide::End);
    std::vector<std::string> taps;
    std::vector<Subscription> subs;

    ScrollerTest() { stage->addChild(panel); }

    // Rows are 100 high and stacked without gaps, so n rows make a content of n * 100 in a panel
    // of 600. The handler captures a raw pointer, since a shared one held by the row's own
    // listener would keep the row alive.
    std::vector<std::shared_ptr<Node>> rows(int n, const std::string& prefix) {
        std::vector<std::shared_ptr<Node>> out;
        for (int i = 0; i < n; ++i) {
            auto row = make<Sprite>();
            row->name = prefix + std::to_string(i);
            row->graphics.beginFill(0x808080);
            row->graphics.drawRect(0, 0, 120, 100);
            row->graphics.endFill();
            row->setY(i * 100);
            Node* r = row.get();
            subs.push_back(row->on(TouchEvent::TAP, [this, r] {
                if (!panel->wasDragged()) taps.push_back(r->name);
            }));
            out.push_back(row);
        }
        return out;
    }
    // Moves are 16 ms apart, so fewer steps mean a faster flick: 200 px in 6 steps is 33 px a
    // move, 580 px in 3 steps is 193.
    void stroke(double x, double y0, double y1, int steps = 6) {
        double t = loop.now();
        input.touchDown(1, x, y0, t);
        for (int i = 1; i <= steps; ++i)
            input.touchMove(1, x, y0 + (y1 - y0) * i / steps, t + i * 16);
        input.touchUp(1, x, y1, t + steps * 16 + 10);
    }
    void tap(double x, double y) {
        input.touchDown(1, x, y, loop.now());
        input.touchUp(1, x, y, loop.now() + 30);
        loop.runFor(400);
    }
};

TEST_F(ScrollerTest, LoadReplacesTheItemsAndStartsAtTheTop) {
    panel->load(rows(10, "a"));
    // Scrolls away from the top first; otherwise the offset of zero after the second load would
    // prove nothing.
    stroke(660, 600, 200);
    loop.runFor(3000);
    ASSERT_GT(panel->scroller()->scrollY(), 0.0);
    auto oldHolder = panel->holder();
    panel->load(rows(3, "b"));
    EXPECT_NE(panel->holder(), oldHolder);
    EXPECT_EQ(oldHolder->numChildren(), 0);
    EXPECT_EQ(oldHolder->parent(), nullptr);
    EXPECT_EQ(panel->holder()->numChildren(), 3);
    EXPECT_DOUBLE_EQ(panel->scroller()->scrollY(), 0.0);
    EXPECT_EQ(panel->container()->x(), 600);
    // Stage y 150 is 50 below the panel's top, inside the first row. The tap also shows that the
    // drag before the load no longer counts.
    tap(660, 150);
    EXPECT_EQ(taps, std::vector<std::string>{"b0"});
}

TEST_F(ScrollerTest, FlickCarriesOnAndSpringsBackAtTheEnd) {
    panel->load(rows(10, "a")); // 1000 high in 600: scrolls 0..400
    stroke(660, 650, 450);
    const double atLift = panel->scroller()->scrollY();
    loop.runFor(3000);
    const double settled = panel->scroller()->scrollY();
    EXPECT_GT(settled, atLift); // momentum after the lift
    EXPECT_LE(settled, 400.0);
    // A hard flick past the end settles exactly at the end.
    stroke(660, 690, 110, 3);
    loop.runFor(4000);
    EXPECT_NEAR(panel->scroller()->scrollY(), 400.0, 0.5);
    EXPECT_TRUE(taps.empty());
}

TEST_F(ScrollerTest, EmptyPartOfTheAreaStillScrolls) {
    panel->load(rows(2, "a")); // 200 high: nothing to scroll, but a press below the rows
    stroke(660, 600, 500);     // on the backdrop reaches the scroll controller
    EXPECT_TRUE(panel->wasDragged());
    loop.runFor(3000);
    EXPECT_NEAR(panel->scroller()->scrollY(), 0.0, 0.5);
    // This is 550 below the panel's top, while the rows end at 200, so no row is hit.
    tap(660, 650);
    EXPECT_TRUE(taps.empty());
}

TEST_F(ScrollerTest, HorizontalPanelScrollsSideways) {
    auto row = make<Scroller>(0, 1000, 300, 100, Scroller::Direction::Horizontal,
                              Scroller::IndicatorSide::Start);
    stage->addChild(row);
    std::vector<std::shared_ptr<Node>> items;
    for (int i = 0; i < 6; ++i) {
        auto item = make<Sprite>();
        item->graphics.beginFill(0x808080);
        item->graphics.drawRect(0, 0, 100, 100);
        item->graphics.endFill();
        item->setX(i * 100);
        items.push_back(item);
    }
    row->load(items);
    double t = loop.now();
    input.touchDown(1, 250, 1050, t);
    for (int i = 1; i <= 6; ++i) input.touchMove(1, 250 - i * 30, 1050 + i * 30, t + i * 16);
    input.touchUp(1, 70, 1230, t + 110);
    loop.runFor(3000);
    EXPECT_GT(row->scroller()->scrollX(), 100.0);
    EXPECT_DOUBLE_EQ(row->scroller()->scrollY(), 0.0);
}

} // namespace
} // namespace veluna
