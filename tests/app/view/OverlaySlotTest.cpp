// The main view's overlay owner on its own: a node closed from inside its own close event stays
// alive through that dispatch, leaves the parent and the slot at once, and goes on the next turn.

#include <gtest/gtest.h>

#include "app/view/OverlaySlot.h"
#include "platform/core/Event.h"
#include "platform/display/Sprite.h"

using namespace veluna;

TEST(OverlaySlot, ClosingFromItsOwnEventReleasesTheNodeOnTheNextTurn) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    Sprite parent;
    OverlaySlot<Sprite> slot(parent);
    int closes = 0, others = 0;
    bool aliveInDispatch = false;
    auto made = make<Sprite>();
    std::weak_ptr<Sprite> watch = made;
    Sprite& node = slot.open(std::move(made), "close", [&] {
        ++closes;
        slot.close();
        aliveInDispatch = !watch.expired();
    });
    slot.listen(node.on("other", [&] { ++others; }));
    ASSERT_TRUE(slot.isOpen());
    EXPECT_EQ(node.parent(), &parent);

    node.dispatch("close");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(aliveInDispatch);
    EXPECT_FALSE(slot.isOpen());
    EXPECT_EQ(parent.numChildren(), 0);
    // Every subscription went with the close: the node, still held, is heard no more.
    ASSERT_FALSE(watch.expired());
    watch.lock()->dispatch("close");
    watch.lock()->dispatch("other");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(others, 0);

    loop.runReady();
    EXPECT_TRUE(watch.expired());
    slot.close(); // closing an empty slot does nothing
}
