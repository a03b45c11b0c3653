/*
 * Plays scripted presses into the recognizer and checks what it reports when the finger lifts: a
 * tap, a swipe direction or a double tap. A double tap spans two presses, so tests of pairs send
 * both through one recognizer, and the single-press cases each get a new one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/input/GestureRecognizer.h"

using namespace veluna;

namespace {
// At 160 DPI: tap slop 12.8 px, double-tap slop 48 px, swipe at least 48 px within 500 ms.
const GestureThresholds T = GestureThresholds::forDpi(160);

// Positions are in pixels and times in milliseconds.
struct Step {
    char phase; // 'd' down, 'm' move, 'u' up
    double x, y, t;
};

// Returns the result of the last lift. The key names the node pressed and is handed over only at
// the lift. State stays in g, so a later call with the same recognizer continues its tap history.
GestureRecognizer::Result press(GestureRecognizer& g, const std::vector<Step>& steps,
                                const void* key) {
    GestureRecognizer::Result r;
    for (const auto& s : steps) {
        if (s.phase == 'd') g.down({s.x, s.y}, s.t);
        if (s.phase == 'm') g.move({s.x, s.y}, s.t);
        if (s.phase == 'u') r = g.up({s.x, s.y}, s.t, key);
    }
    return r;
}
} // namespace

TEST(GestureRecognizer, ClassifiesTapsDragsAndSwipes) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool tap;
        int swipe;
    };
    // The numbers sit on either side of the limits. The jitter strays by (8, 6), 10 px and inside
    // the 12.8 px slop, while the lift at 114 is 14 px away. The short stroke covers 40 of the 48
    // px needed, and the slow drag takes 800 ms where 500 are allowed. A press of 900 ms without
    // movement still counts as a tap.
    const Case cases[] = {
        {"still press", {{'d', 100, 100, 0}, {'u', 100, 100, 900}}, true, 0},
        {"jitter inside the slop",
         {{'d', 100, 100, 0}, {'m', 108, 106, 50}, {'u', 104, 100, 90}},
         true,
         0},
        {"strayed and came back",
         {{'d', 100, 100, 0}, {'m', 130, 100, 50}, {'u', 100, 100, 90}},
         false,
         0},
        {"lifted beyond the slop", {{'d', 100, 100, 0}, {'u', 114, 100, 90}}, false, 0},
        {"quick stroke to the left",
         {{'d', 300, 100, 0}, {'m', 250, 105, 100}, {'u', 200, 110, 200}},
         false,
         -1},
        {"quick stroke to the right", {{'d', 100, 100, 0}, {'u', 200, 90, 150}}, false, 1},
        {"slow drag", {{'d', 300, 100, 0}, {'m', 250, 100, 400}, {'u', 200, 100, 800}}, false, 0},
        {"too short for a swipe", {{'d', 100, 100, 0}, {'u', 140, 100, 100}}, false, 0},
        {"too steep for a swipe", {{'d', 100, 100, 0}, {'u', 200, 160, 100}}, false, 0},
        {"vertical stroke", {{'d', 100, 100, 0}, {'u', 100, 300, 100}}, false, 0},
    };
    int key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRecognizer g(T);
        auto r = press(g, c.steps, &key);
        EXPECT_EQ(r.tap, c.tap);
        EXPECT_EQ(r.swipe, c.swipe);
        EXPECT_FALSE(r.doubleTap);
    }
}

TEST(GestureRecognizer, DoubleTapNeedsTheSecondPressSoonNearbyAndOnTheSameNode) {
    int a = 0, b = 0;
    struct Case {
        const char* name;
        double gapMs;   // first lift to second press
        double shiftPx; // second tap's distance from the first
        const void* secondKey;
        bool doubleTap;
    };
    const Case cases[] = {
        {"quick second tap", 200, 0, &a, true}, {"at the end of the window", 300, 10, &a, true},
        {"just too late", 301, 0, &a, false},   {"too far away", 100, 60, &a, false},
        {"on another node", 100, 0, &b, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRecognizer g(T);
        auto first = press(g, {{'d', 50, 50, 1000}, {'u', 50, 50, 1080}}, &a);
        EXPECT_TRUE(first.tap);
        EXPECT_FALSE(first.doubleTap);
        // The window runs from the first lift at 1080 to the second press, so 300 ms means a press
        // at 1380. The 60 ms that the second press lasts do not count.
        double t = 1080 + c.gapMs;
        auto second = press(g, {{'d', 50 + c.shiftPx, 50, t}, {'u', 50 + c.shiftPx, 50, t + 60}},
                            c.secondKey);
        // A second tap that misses the pair is still a tap of its own.
        EXPECT_TRUE(second.tap);
        EXPECT_EQ(second.doubleTap, c.doubleTap);
    }
}

TEST(GestureRecognizer, ThirdTapStartsANewPairAndADragBreaksOne) {
    int key = 0;
    GestureRecognizer g(T);
    std::vector<bool> doubles;
    for (int i = 0; i < 4; ++i) {
        // Each press comes 150 ms after the previous lift, well inside the window. The third tap
        // is single only because the second one used up the pair.
        double t = i * 200.0;
        doubles.push_back(press(g, {{'d', 10, 10, t}, {'u', 10, 10, t + 50}}, &key).doubleTap);
    }
    EXPECT_EQ(doubles, (std::vector<bool>{false, true, false, true}));

    GestureRecognizer h(T);
    press(h, {{'d', 10, 10, 0}, {'u', 10, 10, 50}}, &key);
    press(h, {{'d', 10, 10, 100}, {'m', 60, 10, 120}, {'u', 60, 10, 150}}, &key);
    // This press is 150 ms after the first tap's lift, at the same place and on the same node.
    // Only the drag in between keeps the two from pairing.
    EXPECT_FALSE(press(h, {{'d', 10, 10, 200}, {'u', 10, 10, 250}}, &key).doubleTap);
}
