#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/core/EventDispatcher.h"

using namespace veluna;

namespace {
// Makes the bubbling chain settable, so a test can link dispatchers without building a display
// tree. The parent is not owned and must outlive any bubbling dispatch.
class Child : public EventDispatcher {
public:
    EventDispatcher* parent = nullptr;

protected:
    EventDispatcher* bubbleParent() const override { return parent; }
};
} // namespace

TEST(EventDispatcher, SubscriptionEndsWhenDestroyed) {
    EventDispatcher d;
    int calls = 0;
    {
        auto sub = d.on("ping", [&] { ++calls; });
        d.dispatch("ping");
    }
    d.dispatch("ping");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(d.hasListener("ping"));
}

TEST(EventDispatcher, ListenersMayRemoveThemselvesAndOthersDuringDelivery) {
    EventDispatcher d;
    std::vector<int> order;
    // Declared before the listeners because the callbacks release each other's subscriptions by
    // reference.
    std::optional<Subscription> first, second;
    first = d.on("go", [&] {
        order.push_back(1);
        second.reset(); // the later listener must not run
    });
    second = d.on("go", [&] { order.push_back(2); });
    auto third = d.on("go", [&] {
        order.push_back(3);
        first.reset();
    });
    d.dispatch("go");
    d.dispatch("go");
    // The first dispatch runs 1, which removes 2, and then 3, which removes 1. Only 3 is left for
    // the second dispatch.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 3}));
}

TEST(EventDispatcher, SubscriptionOutlivingDispatcherIsHarmless) {
    Subscription sub;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    {
        EventDispatcher d;
        sub = d.on("x", [captured] { ++*captured; });
        captured.reset();
        EXPECT_FALSE(watch.expired());
    }
    // The listener went with its dispatcher; the subscription ends without touching it.
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(sub.active());
    sub.reset();
    EXPECT_FALSE(sub.active());
}

TEST(EventDispatcher, BubblingStopsWhereAsked) {
    Child root, mid, leaf;
    mid.parent = &root;
    leaf.parent = &mid;
    std::vector<std::string> seen;
    auto a = root.on("tap", [&](Event& e) {
        seen.push_back("root");
        // The target stays the node that dispatched, while currentTarget follows the node now
        // being served.
        EXPECT_EQ(e.target, &leaf);
    });
    auto b = mid.on("tap", [&](Event& e) {
        seen.push_back("mid");
        EXPECT_EQ(e.currentTarget, &mid);
    });
    Event bubbling("tap", true);
    leaf.dispatch(bubbling);
    EXPECT_EQ(seen, (std::vector<std::string>{"mid", "root"}));

    seen.clear();
    // Registered after the recording listener on the same node, so "mid" is still seen and only
    // the parent is cut off.
    auto stop = mid.on("tap", [](Event& e) { e.stopPropagation(); });
    Event again("tap", true);
    leaf.dispatch(again);
    EXPECT_EQ(seen, (std::vector<std::string>{"mid"}));

    seen.clear();
    leaf.dispatch("tap"); // not bubbling
    EXPECT_TRUE(seen.empty());
}

TEST(EventDispatcher, PreventDefaultIsReported) {
    EventDispatcher d;
    auto s = d.on("key", [](Event& e) { e.preventDefault(); });
    Event e("key");
    // The result is false once a listener has prevented the default. A type nobody listens to
    // counts as not prevented.
    EXPECT_FALSE(d.dispatch(e));
    EXPECT_TRUE(d.dispatch("other"));
}
