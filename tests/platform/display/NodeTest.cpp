/*
 * Builds small display trees and checks how they respond to edits, events, measuring and hit
 * tests. An edit made through a parent updates the child's parent and stage and announces the
 * change to listeners, so several tests log what listeners hear and compare the order.
 * Subscriptions are kept in locals for as long as their listener is expected to run. Shapes with
 * filled rectangles give the otherwise empty sprites an area to measure and hit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"

using namespace veluna;

TEST(Node, ChildListOperations) {
    auto root = make<Sprite>();
    auto a = make<Sprite>(), b = make<Sprite>(), c = make<Sprite>();
    a->name = "a";
    b->name = "b";
    c->name = "c";
    root->addChild(a);
    root->addChild(b);
    // The list becomes c, a, b; moving c to index 2 below then gives a, b, c.
    root->addChildAt(c, 0);
    EXPECT_EQ(root->numChildren(), 3);
    EXPECT_EQ(root->getChildIndex(c.get()), 0);
    EXPECT_EQ(root->getChildByName("b"), b);
    EXPECT_TRUE(root->setChildIndex(c.get(), 2));
    EXPECT_EQ(root->getChildAt(2), c);
    EXPECT_EQ(root->getChildAt(5), nullptr);
    // With three children, 9 lies past the end, so nothing is inserted and null comes back. An
    // index equal to the child count is still accepted, as a later test does with index 2 on two
    // children.
    EXPECT_EQ(root->addChildAt(make<Sprite>(), 9), nullptr);
    // Re-adding moves to the top; adding elsewhere moves it out.
    root->addChild(a);
    // The old entry goes before the new one is appended, so the list is b, c, a and the count
    // stays at three.
    EXPECT_EQ(root->getChildAt(2), a);
    b->addChild(a);
    EXPECT_EQ(a->parent(), b.get());
    EXPECT_EQ(root->numChildren(), 2);
    // a is now a grandchild, under b: contains looks through the whole subtree, not just the
    // direct children.
    EXPECT_TRUE(root->contains(a.get()));
    // Cycles are refused.
    EXPECT_EQ(a->addChild(root), nullptr);
    EXPECT_EQ(a->addChild(a), nullptr);
    root->removeAllChildren();
    EXPECT_EQ(root->numChildren(), 0);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->getChildAt(0), a); // a removed subtree keeps its own children
}

TEST(Node, RefusedEditsAreReportedInDebugBuildsOnly) {
    auto root = make<Sprite>();
    root->name = "root";
    auto child = make<Sprite>();
    root->addChild(child);
    // One refused edit: the parent asked, the child and index given, and a fragment the debug
    // message must contain.
    struct Case {
        std::shared_ptr<Node> parent, child;
        int index;
        const char* why;
    };
    const Case cases[] = {
        {root, nullptr, 0, "no child"},
        {root, root, 0, "cannot hold itself"},
        {child, root, 0, "ancestor"},
        {root, make<Sprite>(), 5, "index out of range"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.parent->addChildAt(c.child, c.index), nullptr) << c.why;
        // GoogleTest allows one stderr capture at a time, so each case ends its own before the
        // next begins.
        std::string said = ::testing::internal::GetCapturedStderr();
#ifdef NDEBUG
        EXPECT_EQ(said, "") << c.why;
#else
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
#endif
    }
    // A refusal must leave the tree as it was: root still holds child alone, and child holds
    // nothing.
    EXPECT_EQ(root->numChildren(), 1);
    EXPECT_EQ(child->numChildren(), 0);
}

TEST(Node, StageEventsAndBubbling) {
    auto stage = make<Stage>(100, 100);
    auto holder = make<Sprite>();
    auto leaf = make<Sprite>();
    holder->addChild(leaf);
    std::vector<std::string> log;
    auto s1 = leaf->on(Node::ADDED_TO_STAGE, [&] { log.push_back("leaf+"); });
    auto s2 = leaf->on(Node::REMOVED_FROM_STAGE, [&] { log.push_back("leaf-"); });
    // Since ADDED bubbles, this listener hears holder's own arrival and that of its children; the
    // event's target tells them apart.
    auto s3 = holder->on(Node::ADDED, [&](Event& e) {
        log.push_back(e.target == holder.get() ? "holder added" : "child added");
    });
    stage->addChild(holder);
    EXPECT_EQ(leaf->stage(), stage.get());
    holder->addChild(make<Sprite>()); // "added" bubbles up to holder
    stage->removeChild(holder);
    EXPECT_EQ(leaf->stage(), nullptr);
    // The leaf joined holder before anyone listened, so that edit left no entry. Holder's ADDED
    // comes before the leaf hears of the stage, and taking holder off the stage reaches the leaf
    // below it.
    EXPECT_EQ(log, (std::vector<std::string>{"holder added", "leaf+", "child added", "leaf-"}));
    auto s4 = stage->on(
        "tap", [&](Event& e) { log.push_back(e.currentTarget == stage.get() ? "stage" : "?"); });
    stage->addChild(holder);
    // The second argument makes the event bubble from leaf through holder to the stage, the one
    // node listening for it. Re-adding holder has logged more entries by now, hence the check on
    // the last one.
    Event tap("tap", true);
    leaf->dispatch(tap);
    EXPECT_EQ(log.back(), "stage");
}

TEST(Node, ParentDestroyedLeavesChildDetached) {
    auto child = make<Sprite>();
    {
        auto parent = make<Sprite>();
        parent->addChild(child);
    }
    // The local pointer keeps the child alive after its parent is gone, so the parent's
    // destruction has to clear the link back or it would dangle.
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(Node, GlobalLocalAndBounds) {
    auto root = make<Sprite>();
    auto holder = make<Sprite>();
    holder->setPosition(100, 50);
    holder->setScaleX(-2);
    root->addChild(holder);
    auto shape = make<Shape>();
    shape->graphics.beginFill(0xFF0000);
    shape->graphics.drawRect(0, 0, 10, 20);
    shape->graphics.endFill();
    holder->addChild(shape);
    // The holder maps x to 100 - 2 * 10 = 80 and leaves y at 50.
    Point g = shape->localToGlobal({10, 0});
    EXPECT_DOUBLE_EQ(g.x, 80);
    EXPECT_DOUBLE_EQ(g.y, 50);
    // The inverse path: (90 - 100) / -2 = 5 and 60 - 50 = 10.
    Point l = shape->globalToLocal({90, 60});
    EXPECT_DOUBLE_EQ(l.x, 5);
    EXPECT_DOUBLE_EQ(l.y, 10);
    // Local x from 0 to 10 maps to 100 down to 80. The mirrored edges must be put back in order,
    // giving x = 80 and a positive width of 20.
    Rect b = shape->getBounds(root.get());
    EXPECT_DOUBLE_EQ(b.x, 80);
    EXPECT_DOUBLE_EQ(b.width, 20);
    EXPECT_DOUBLE_EQ(holder->width(), 20);
    holder->setWidth(40);
    EXPECT_DOUBLE_EQ(holder->scaleX(), -4); // mirrored stays mirrored
}

TEST(Node, HitTestEvenOddAndTargets) {
    auto stage = make<Stage>(200, 200);
    auto button = make<Sprite>();
    button->name = "btn";
    stage->addChild(button);
    auto ring = make<Shape>();
    ring->graphics.beginFill(0x00FF00);
    ring->graphics.drawRect(0, 0, 100, 100);
    // Both rectangles belong to one fill, so a point inside both, such as (50, 50), is crossed an
    // even number of times and counts as outside.
    ring->graphics.drawRect(25, 25, 50, 50); // hole
    ring->graphics.endFill();
    button->addChild(ring);
    struct Case {
        Point p;
        bool hit;
    } cases[] = {{{10, 10}, true}, {{50, 50}, false}, {{90, 50}, true}, {{150, 150}, false}};
    for (auto& c : cases) {
        EXPECT_EQ(ring->hitTestLocal(c.p), c.hit) << c.p.x << "," << c.p.y;
        // The shape passes the touch to its interactive parent; the stage catches the rest.
        EXPECT_EQ(stage->hitTarget(c.p), c.hit ? static_cast<Node*>(button.get()) : stage.get());
    }
    // With the Bounds flag the enclosing rectangle decides, so the hole counts as a hit.
    EXPECT_TRUE(ring->hitTestLocal({50, 50}, ShapeFlag::Bounds));
    // Switching off the button's mouse input must not make the ring the target; the touch falls
    // through to the stage, as it does when the button is hidden.
    button->mouseEnabled = false;
    EXPECT_EQ(stage->hitTarget({10, 10}), stage.get());
    button->mouseEnabled = true;
    button->visible = false;
    EXPECT_EQ(stage->hitTarget({10, 10}), stage.get());
}

namespace {

// Covers exactly w by h from the local origin, with no stroke to widen it, so sizes and hits can
// be worked out by hand.
std::shared_ptr<Shape> filledRect(double w, double h) {
    auto s = make<Shape>();
    s->graphics.beginFill(0xFF0000);
    s->graphics.drawRect(0, 0, w, h);
    s->graphics.endFill();
    return s;
}

// Returns names in child order, so one comparison checks both membership and position.
std::vector<std::string> childNames(const Node& n) {
    std::vector<std::string> names;
    for (int i = 0; i < n.numChildren(); ++i) names.push_back(n.getChildAt(i)->name);
    return names;
}

} // namespace

TEST(Node, SettingWidthOrHeightKeepsTheSignOfTheScale) {
    struct Case {
        bool height;
        // The new magnitude is the wanted size over the unscaled content, which is 10 wide and 20
        // high: 40 / 10 = 4 and 40 / 20 = 2. The old scale contributes only its sign, so 0.5
        // becomes 2.
        double scale, size, expected;
    } cases[] = {
        {false, -2, 40, -4},
        {false, 2, 40, 4},
        {true, -2, 40, -2},
        {true, 0.5, 40, 2},
    };
    for (const Case& c : cases) {
        auto holder = make<Sprite>();
        holder->addChild(filledRect(10, 20));
        if (c.height) {
            holder->setScaleY(c.scale);
            holder->setHeight(c.size);
            EXPECT_DOUBLE_EQ(holder->scaleY(), c.expected) << "height, scale " << c.scale;
        } else {
            holder->setScaleX(c.scale);
            holder->setWidth(c.size);
            EXPECT_DOUBLE_EQ(holder->scaleX(), c.expected) << "width, scale " << c.scale;
        }
    }
}

TEST(Node, HitTestingSkipsHiddenChildrenAndMasks) {
    auto holder = make<Sprite>();
    auto hidden = filledRect(10, 10);
    auto shown = filledRect(10, 10);
    // Spacing the three shapes 20 apart lets each probe, at x = 5, 25 and 45, fall on exactly one
    // of them.
    shown->setX(20);
    auto mask = filledRect(10, 10);
    mask->setX(40);
    holder->addChild(hidden);
    holder->addChild(shown);
    holder->addChild(mask);
    holder->setMask(mask);
    hidden->visible = false;
    EXPECT_FALSE(holder->hitTestPoint({5, 5}));
    // The mask covers x from 40 to 50, yet this point hits: the test leaves the mask shape out as
    // a target but does not clip the other children to it.
    EXPECT_TRUE(holder->hitTestPoint({25, 5}));
    EXPECT_FALSE(holder->hitTestPoint({45, 5}));
    hidden->visible = true;
    EXPECT_TRUE(holder->hitTestPoint({5, 5}));
}

// Listeners run inside addChild and removeChild and may change the tree under them.
TEST(Node, ListenersMayEditTheTreeWhileAnEditIsAnnounced) {
    {
        // Moving a node out of its old parent announces REMOVED, whose listener shortens the
        // new parent's list: the node goes to the end of what is left.
        auto from = make<Sprite>(), to = make<Sprite>();
        auto a = make<Sprite>(), b = make<Sprite>(), moved = make<Sprite>();
        a->name = "a";
        b->name = "b";
        moved->name = "moved";
        to->addChild(a);
        to->addChild(b);
        from->addChild(moved);
        auto sub = moved->on(Node::REMOVED, [&] { to->removeChild(b); });
        // Index 2 is valid at the call, but by the time the node is inserted only a is left, so it
        // lands at index 1.
        EXPECT_EQ(to->addChildAt(moved, 2), moved);
        EXPECT_EQ(childNames(*to), (std::vector<std::string>{"a", "moved"}));
        EXPECT_EQ(moved->parent(), to.get());
        EXPECT_EQ(from->numChildren(), 0);
    }
    {
        // A REMOVED listener removes a sibling before the node: the node is still found.
        auto parent = make<Sprite>();
        auto a = make<Sprite>(), b = make<Sprite>(), c = make<Sprite>();
        a->name = "a";
        b->name = "b";
        c->name = "c";
        parent->addChild(a);
        parent->addChild(b);
        parent->addChild(c);
        // c starts at index 2 and drops to 1 once a is gone, so an index taken before the
        // announcement would no longer point at it.
        auto sub = c->on(Node::REMOVED, [&] { parent->removeChild(a); });
        EXPECT_EQ(parent->removeChild(c), c);
        EXPECT_EQ(childNames(*parent), (std::vector<std::string>{"b"}));
        EXPECT_EQ(c->parent(), nullptr);
        EXPECT_EQ(a->parent(), nullptr);
    }
    {
        // A REMOVED listener moves the node elsewhere: it stays where the listener put it.
        auto parent = make<Sprite>(), other = make<Sprite>();
        auto c = make<Sprite>();
        parent->addChild(c);
        // Declared ahead of the listener so that the listener can drop its own subscription. It
        // does so before moving c, so that the move cannot call it again.
        Subscription sub;
        sub = c->on(Node::REMOVED, [&] {
            sub.reset();
            other->addChild(c);
        });
        parent->removeChild(c);
        EXPECT_EQ(parent->numChildren(), 0);
        EXPECT_EQ(c->parent(), other.get());
    }
    {
        // While a subtree joins the stage, a child's listener removes the siblings before and
        // after it: each hears that it left, and the later one is not told afterwards that it
        // arrived.
        auto stage = make<Stage>(100, 100);
        auto holder = make<Sprite>();
        auto a = make<Sprite>(), b = make<Sprite>(), c = make<Sprite>();
        holder->addChild(a);
        holder->addChild(b);
        holder->addChild(c);
        std::vector<std::string> heard;
        std::vector<Subscription> subs;
        // The explicit first pair fixes the element type for the rest. Each listener copies its
        // tag into a string of its own, because it runs after the loop variables are gone.
        for (auto [node, tag] : {std::pair{a.get(), "a"}, {b.get(), "b"}, {c.get(), "c"}}) {
            subs.push_back(node->on(Node::ADDED_TO_STAGE, [&heard, tag = std::string(tag)] {
                heard.push_back(tag + "+");
            }));
            subs.push_back(node->on(Node::REMOVED_FROM_STAGE, [&heard, tag = std::string(tag)] {
                heard.push_back(tag + "-");
            }));
        }
        // Registered after b's logging listener, so "b+" is logged before the removals add "a-"
        // and "c-". c hears that it left without ever having heard that it arrived.
        subs.push_back(b->on(Node::ADDED_TO_STAGE, [&] {
            holder->removeChild(a);
            holder->removeChild(c);
        }));
        stage->addChild(holder);
        EXPECT_EQ(b->stage(), stage.get());
        EXPECT_EQ(a->stage(), nullptr);
        EXPECT_EQ(c->stage(), nullptr);
        EXPECT_EQ(heard, (std::vector<std::string>{"a+", "b+", "a-", "c-"}));
    }
}

TEST(Graphics, CurvesAndStrokesHitAndBound) {
    Graphics g;
    g.beginFill(0xFF0000);
    g.moveTo(0, 0);
    g.curveTo(50, 100, 100, 0); // apex at y = 50
    g.endFill();
    EXPECT_NEAR(g.bounds().bottom(), 50, 0.6);
    // The fill closes along y = 0, so at x = 50 it spans y from 0 to 50: 45 is inside and 55
    // outside.
    EXPECT_TRUE(g.hitTest({50, 45}));
    EXPECT_FALSE(g.hitTest({50, 55}));
    Graphics line;
    // A thickness of 4 reaches 2 to each side of the line, so 1.5 hits and 3 misses, and a flat
    // line still has bounds 4 high.
    line.lineStyle(4, 0);
    line.moveTo(0, 0);
    line.lineTo(100, 0);
    EXPECT_TRUE(line.hitTest({50, 1.5}));
    EXPECT_FALSE(line.hitTest({50, 3}));
    EXPECT_NEAR(line.bounds().height, 4, 1e-9);
}

TEST(TextField, MeasuresAndAutoSizes) {
    auto t = make<TextField>();
    t->setFont("Helvetica_55_Roman");
    t->setSize(20);
    t->setText("Veluna");
    double w1 = t->textWidth();
    EXPECT_GT(w1, 30);
    EXPECT_GT(t->textHeight(), 15);
    t->setText("Veluna Veluna");
    // Two words and a space should be a little over twice as wide; 1.8 leaves room for font
    // metrics.
    EXPECT_GT(t->textWidth(), w1 * 1.8);
    t->setAutoSize(AutoSize::Left);
    // Auto-sizing fits the box to the text plus one gutter on each side.
    EXPECT_NEAR(t->boxWidth(), t->textWidth() + 2 * TextField::GUTTER, 1e-9);
    t->setAutoSize(AutoSize::None);
    t->setWordWrap(true);
    // Auto-size is off by now, so this width stays fixed and the two words have to wrap.
    t->setWidth(60);
    EXPECT_GT(t->numLines(), 1);
    auto narrow = make<TextField>();
    narrow->setFont("Helvetica_67_Medium_Condensed");
    narrow->setSize(20);
    narrow->setText("Veluna");
    // Same text and size as when w1 was measured, so only the font can make the difference.
    EXPECT_LT(narrow->textWidth(), w1);
}
