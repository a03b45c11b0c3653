/*
 * Feeds hand-made touches to an InputManager and checks which display node each resulting event
 * names and what it carries. The stage listens for five touch types, so whatever bubbles up to it
 * lands in one log that the tests read back by type. Touch times are passed as plain numbers and
 * the loop is never run, so gesture timing depends just on the arguments. The log is cleared
 * between cases because lookups return the earliest match. Roll-out and dragging are checked with
 * listeners of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"

using namespace veluna;

namespace {

std::shared_ptr<Sprite> box(const std::string& name, double x, double y, double w, double h) {
    auto s = make<Sprite>();
    s->name = name;
    s->graphics.beginFill(0x808080);
    s->graphics.drawRect(0, 0, w, h);
    s->graphics.endFill();
    s->setPosition(x, y);
    return s;
}

// One event copied out of the dispatch so it can be read afterwards. `local` is in the target's
// own space; for a swipe, `offsetX` is -1 to the left and 1 to the right.
struct Record {
    std::string type;
    std::string target;
    Point local;
    int offsetX;
};

// 160 DPI: tap slop 12.8 px, double-tap window 300 ms and 48 px, swipes of 48 px within 500 ms.
struct InputTest : ::testing::Test {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    std::shared_ptr<Stage> stage = make<Stage>(720, 1280);
    InputManager input{stage, 160};
    std::vector<Record> log;
    std::vector<Subscription> subs;

    // Listening on the stage alone is enough because events bubble, while targetNode() still names
    // the node the event was sent to. Types missing from this list are not logged, so count()
    // gives 0 for them.
    InputTest() {
        stage->name = "stage";
        for (auto type : {TouchEvent::TOUCH_DOWN, TouchEvent::TOUCH_UP, TouchEvent::TAP,
                          TouchEvent::DOUBLE_TAP, TouchEvent::SWIPE}) {
            subs.push_back(stage->on(type, [this](Event& e) {
                auto& t = static_cast<TouchEvent&>(e);
                log.push_back({t.type,
                               t.targetNode() ? t.targetNode()->name : "?",
                               {t.localX, t.localY},
                               t.offsetX});
            }));
        }
    }
    std::string targetOf(const char* type) const {
        for (const auto& r : log) {
            if (r.type == type) return r.target;
        }
        return "";
    }
    int count(const char* type) const {
        int n = 0;
        for (const auto& r : log) n += r.type == type;
        return n;
    }
    // Clearing the log keeps targetOf() from finding an older press and leaves this press at
    // log.front() for the caller. The lift ends the touch, so the next call starts with no finger
    // down.
    std::string hitAt(double x, double y) {
        log.clear();
        input.touchDown(1, x, y, loop.now());
        input.touchUp(1, x, y, loop.now());
        return targetOf(TouchEvent::TOUCH_DOWN);
    }
};

} // namespace

// Each point is taken back through the node's transforms. Stage (190, 210) is 10 below and 10 left
// of the turned box's pivot, which the quarter turn makes local x 10 and y 10. Points that miss
// fall through to the stage, whose local coordinates are the stage coordinates.
TEST_F(InputTest, HitTestingHonoursTransformsAndReportsLocalCoordinates) {
    // A 100 x 50 box turned 90 degrees clockwise about (200, 200): it covers x 150..200, y
    // 200..300.
    auto turned = box("turned", 200, 200, 100, 50);
    turned->setRotation(90);
    // Mirrored: scaleX -1 at x 400 covers x 300..400.
    auto mirrored = box("mirrored", 400, 500, 100, 50);
    mirrored->setScaleX(-1);
    // Nested: a box at (10, 10) inside a parent at (500, 800) scaled by 2 covers x 520..720.
    auto parent = make<Sprite>();
    parent->name = "parent";
    parent->setPosition(500, 800);
    parent->setScale(2);
    // Stage (540, 830) is (20, 15) in the parent and so (10, 5) in this box. Stage (515, 815) is
    // (7.5, 7.5) in the parent, short of the box's corner, and the parent draws nothing itself.
    auto inner = box("inner", 10, 10, 100, 50);
    parent->addChild(inner);
    stage->addChild(turned);
    stage->addChild(mirrored);
    stage->addChild(parent);

    struct Case {
        double x, y;
        const char* target;
        Point local;
    };
    const Case cases[] = {
        {190, 210, "turned", {10, 10}},  {210, 210, "stage", {210, 210}},
        {160, 290, "turned", {90, 40}},  {390, 510, "mirrored", {10, 10}},
        {410, 510, "stage", {410, 510}}, {540, 830, "inner", {10, 5}},
        {515, 815, "stage", {515, 815}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(hitAt(c.x, c.y), c.target);
        ASSERT_FALSE(log.empty());
        EXPECT_NEAR(log.front().local.x, c.local.x, 1e-9);
        EXPECT_NEAR(log.front().local.y, c.local.y, 1e-9);
    }
}

TEST_F(InputTest, HitTestingSkipsHiddenInsensitiveAndMaskedNodesTopmostFirst) {
    auto below = box("below", 0, 0, 400, 400);
    auto above = box("above", 100, 100, 200, 200);
    auto masked = box("masked", 0, 500, 400, 100);
    auto clip = make<Shape>();
    clip->graphics.beginFill(0xFFFFFF);
    // The clip is read in stage coordinates, covering y 500..600, although the box it masks also
    // sits at y 500. Taken in the box's own space it would start at y 1000, and the touch at (50,
    // 550) would miss.
    clip->graphics.drawRect(0, 500, 100, 100);
    clip->graphics.endFill();
    masked->setMask(clip);
    auto button = box("button", 0, 700, 100, 100);
    auto look = make<Shape>();
    look->graphics.beginFill(0xFF0000);
    look->graphics.drawRect(0, 0, 100, 100);
    look->graphics.endFill();
    button->addChild(look);
    auto group = make<Sprite>();
    group->name = "group";
    group->addChild(box("leaf", 200, 700, 100, 100));
    // Child order is depth order: `above` is added after `below`, so it wins where they overlap.
    for (auto n : std::initializer_list<std::shared_ptr<Node>>{below, above, masked, button, group})
        stage->addChild(n);

    EXPECT_EQ(hitAt(150, 150), "above");
    above->visible = false;
    EXPECT_EQ(hitAt(150, 150), "below");
    above->visible = true;
    above->mouseEnabled = false;
    EXPECT_EQ(hitAt(150, 150), "below");

    EXPECT_EQ(hitAt(50, 550), "masked");
    EXPECT_EQ(hitAt(150, 550), "stage"); // outside the mask

    EXPECT_EQ(hitAt(50, 750), "button"); // its drawing passes the touch to it
    EXPECT_EQ(hitAt(250, 750), "leaf");
    // The group draws nothing itself: the leaf still supplies the area, but the group becomes the
    // target.
    group->mouseChildren = false;
    EXPECT_EQ(hitAt(250, 750), "group");
}

// The target covers 100..500 on both axes. The tap moves (5, 3), about 5.8 px, which is under the
// slop. The drag travels far enough for a swipe but takes 900 ms, over the 500 ms limit. The left
// swipe covers 150 px in 150 ms and reports offsetX -1.
TEST_F(InputTest, ClassifiesTouchSequencesAsTapDragOrSwipe) {
    auto target = box("target", 100, 100, 400, 400);
    stage->addChild(target);
    struct Step {
        char phase;
        double x, y, t;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int taps;
        int swipe; // offsetX of the SWIPE, 0 for none
        const char* upTarget;
    };
    const Case cases[] = {
        {"tap", {{'d', 200, 200, 0}, {'u', 205, 203, 80}}, 1, 0, "target"},
        {"drag", {{'d', 200, 200, 0}, {'m', 260, 300, 300}, {'u', 260, 300, 900}}, 0, 0, "target"},
        {"swipe left",
         {{'d', 400, 200, 0}, {'m', 300, 210, 100}, {'u', 250, 210, 150}},
         0,
         -1,
         "target"},
        {"swipe right ending off the node",
         {{'d', 400, 200, 0}, {'m', 480, 200, 50}, {'u', 600, 200, 120}},
         0,
         1,
         "stage"},
        {"lifted off the node", {{'d', 495, 200, 0}, {'u', 505, 200, 50}}, 1, 0, "stage"},
        {"left the surface", {{'d', 200, 200, 0}, {'l', 0, 0, 50}}, 0, 0, "target"},
    };
    input.setInputMode(InputManager::InputMode::TouchAndGestures);
    double base = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        base += 10000; // far apart, so no two cases make a double tap
        for (const auto& s : c.steps) {
            if (s.phase == 'd') input.touchDown(1, s.x, s.y, base + s.t);
            if (s.phase == 'm') input.touchMove(1, s.x, s.y, base + s.t);
            if (s.phase == 'u') input.touchUp(1, s.x, s.y, base + s.t);
            if (s.phase == 'l') input.touchLeave(1, base + s.t);
        }
        EXPECT_EQ(count(TouchEvent::TOUCH_UP), 1);
        EXPECT_EQ(targetOf(TouchEvent::TOUCH_UP), c.upTarget);
        EXPECT_EQ(count(TouchEvent::TAP), c.taps);
        if (c.taps) {
            // Pressing at x 495 and lifting at 505 crosses the target's edge at 500, but 10 px is
            // within the slop, so it is still a tap. It goes to the nearest node containing both
            // ends, here the stage.
            EXPECT_EQ(targetOf(TouchEvent::TAP), c.name == std::string("tap") ? "target" : "stage");
        }
        EXPECT_EQ(count(TouchEvent::SWIPE), c.swipe != 0);
        if (c.swipe) {
            EXPECT_EQ(targetOf(TouchEvent::SWIPE), "target"); // where the stroke began
            // Relies on SWIPE being the last event of the stroke, after TOUCH_UP.
            EXPECT_EQ(log.back().offsetX, c.swipe);
        }
        EXPECT_FALSE(input.isTouching());
    }
    // Without gestures, the same stroke is only a press and a lift.
    input.setInputMode(InputManager::InputMode::TouchOnly);
    log.clear();
    input.touchDown(1, 400, 200, 90000);
    input.touchUp(1, 250, 200, 90100);
    EXPECT_EQ(count(TouchEvent::SWIPE), 0);
}

// The listener on `up` swaps the two looks before touchDown() returns, so press and lift hit
// different nodes. The tap goes to their nearest common ancestor, the button.
TEST_F(InputTest, ATapReachesAButtonWhoseLookChangedUnderTheFinger) {
    auto button = make<Sprite>();
    button->name = "button";
    auto up = box("up", 0, 0, 100, 100);
    auto pressed = box("pressed", 0, 0, 100, 100);
    pressed->visible = false;
    button->addChild(up);
    button->addChild(pressed);
    stage->addChild(button);
    auto sub = up->on(TouchEvent::TOUCH_DOWN, [&] {
        up->visible = false;
        pressed->visible = true;
    });
    input.touchDown(1, 50, 50, 0);
    input.touchUp(1, 52, 50, 60);
    EXPECT_EQ(targetOf(TouchEvent::TOUCH_DOWN), "up");
    EXPECT_EQ(targetOf(TouchEvent::TOUCH_UP), "pressed");
    EXPECT_EQ(targetOf(TouchEvent::TAP), "button");

    // A node taken off the stage while pressed gets no tap.
    log.clear();
    // The press now lands on `pressed`. The local pointer keeps the button alive, so it is leaving
    // the stage, not destruction, that cancels the tap; the stage under the finger gets none
    // either.
    input.touchDown(1, 50, 50, 5000);
    stage->removeChild(button);
    input.touchUp(1, 50, 50, 5050);
    EXPECT_EQ(count(TouchEvent::TAP), 0);
}

TEST_F(InputTest, DoubleTapFollowsTheSecondTapOnlyInsideTheWindow) {
    auto target = box("target", 0, 0, 300, 300);
    stage->addChild(target);
    for (auto [gap, expected] : {std::pair{250.0, 1}, std::pair{350.0, 0}}) {
        SCOPED_TRACE(gap);
        log.clear();
        // now() stays the same here, so the rounds start at offsets 12500 and 13500. The first
        // ends at 12850, which leaves 650 ms and keeps its last tap from pairing with the next
        // round's first.
        double t = loop.now() + 10000 + gap * 10;
        input.touchDown(1, 100, 100, t);
        input.touchUp(1, 100, 100, t + 50);
        input.touchDown(1, 110, 100, t + 50 + gap);
        input.touchUp(1, 110, 100, t + 100 + gap);
        EXPECT_EQ(count(TouchEvent::TAP), 2);
        EXPECT_EQ(count(TouchEvent::DOUBLE_TAP), expected);
        if (expected) {
            EXPECT_EQ(log.back().type, TouchEvent::DOUBLE_TAP);
            EXPECT_EQ(log.back().target, "target");
        }
    }
}

// TOUCH_OUT bubbles up from the child that was left, while the roll events treat the swatch and
// its children as one area. Moving from `a` to `b` therefore gives just "a out"; moving to x 300
// gives "b out" and then "swatch out". The press itself counts as entering.
TEST_F(InputTest, RollOutIsSentOnlyForNodesTheFingerLeaves) {
    auto swatch = make<Sprite>();
    swatch->name = "swatch";
    swatch->addChild(box("a", 0, 0, 100, 100));
    swatch->addChild(box("b", 100, 0, 100, 100));
    stage->addChild(swatch);
    std::vector<std::string> seen;
    auto s1 = swatch->on(TouchEvent::TOUCH_ROLL_OUT, [&] { seen.push_back("swatch out"); });
    auto s2 = swatch->on(TouchEvent::TOUCH_ROLL_OVER, [&] { seen.push_back("swatch over"); });
    auto s3 = swatch->on(TouchEvent::TOUCH_OUT, [&](Event& e) {
        seen.push_back(static_cast<TouchEvent&>(e).targetNode()->name + " out");
    });
    input.touchDown(1, 50, 50, 0);
    input.touchMove(1, 150, 50, 20); // onto the sibling: still on the swatch
    input.touchMove(1, 300, 50, 40); // off the swatch
    input.touchMove(1, 150, 50, 60); // back on
    input.touchUp(1, 150, 50, 80);   // lifting is not leaving
    EXPECT_EQ(seen, (std::vector<std::string>{"swatch over", "a out", "b out", "swatch out",
                                              "swatch over"}));
}

// The finger's offset into the node is kept, then the position is clamped. Finger (500, 100) is
// (200, 0) in the area; less the 15 of the press that is (185, -15), and y is raised to 0.
TEST_F(InputTest, DraggingKeepsTheTouchOffsetAndStaysInsideTheBounds) {
    auto area = make<Sprite>();
    area->setPosition(100, 100);
    area->setScale(2); // bounds and positions are in the dragged node's parent space
    auto target = box("target", 50, 50, 20, 20);
    area->addChild(target);
    stage->addChild(area);
    auto sub = target->on(TouchEvent::TOUCH_DOWN, [&] {
        // The bounds limit the node's origin, not its extent: at x 200 the box reaches to 220.
        input.startDrag(target, Rect{0, 0, 200, 100});
    });
    auto up = stage->on(TouchEvent::TOUCH_UP, [&] { input.stopDrag(); });

    struct Case {
        double fingerX, fingerY;
        double x, y;
    };
    // Pressed at stage (230, 230) = (65, 65) in the area, 15 px into the target.
    const Case cases[] = {
        {250, 270, 60, 70},   // free move by (10, 20) area units
        {0, 0, 0, 0},         // clamped at the top-left corner
        {700, 900, 200, 100}, // clamped at the bottom-right corner
        {500, 100, 185, 0},   // clamped in y only
    };
    input.touchDown(1, 230, 230, 0);
    EXPECT_EQ(input.dragTarget(), target.get());
    double t = 0;
    for (const auto& c : cases) {
        input.touchMove(1, c.fingerX, c.fingerY, t += 20);
        EXPECT_DOUBLE_EQ(target->x(), c.x);
        EXPECT_DOUBLE_EQ(target->y(), c.y);
    }
    input.touchUp(1, 500, 100, t += 20);
    EXPECT_EQ(input.dragTarget(), nullptr);
    input.touchDown(1, 600, 600, t += 1000);
    input.touchMove(1, 650, 650, t += 20);
    EXPECT_DOUBLE_EQ(target->x(), 185); // no longer dragged

    // A bounds rectangle of zero height pins the vertical position (a slider's knob).
    auto knob = box("knob", 10, -1, 20, 20);
    stage->addChild(knob);
    input.touchDown(2, 15, 5, t += 1000); // a second finger does not drag
    input.touchUp(2, 15, 5, t += 20);
    input.touchDown(1, 15, 5, t += 1000);
    // A drag started after the press uses the finger's current place, 5 right of and 6 below the
    // knob's origin. Finger x 400 asks for 395, which is cut to 10 + 280 = 290; the zero height
    // leaves -1 as the sole y.
    input.startDrag(knob, Rect{10, -1, 280, 0});
    input.touchMove(1, 400, 300, t += 20);
    EXPECT_DOUBLE_EQ(knob->x(), 290);
    EXPECT_DOUBLE_EQ(knob->y(), -1);
}
