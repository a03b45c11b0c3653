// The menu's list of featured collections: rows from the reply, their layout and taps.

#include "app/featured/FeaturedScroller.h"

#include "app/featured/FeaturedFixture.h"

using namespace veluna;

namespace {

class FeaturedScrollerTest : public test::FeaturedFixture {
protected:
    void SetUp() override { boot("android-720"); }
    // The listener reads featuredSelected while the event is being sent, so `loads` also proves
    // that the model was written before LOAD_FEATURED went out.
    std::shared_ptr<FeaturedScroller> open() {
        list = make<FeaturedScroller>(*model, Rect{0, 0, 400, 1000}, "vertical", 400.0, 120.0,
                                      requests());
        stage().addChild(list);
        sub = list->on(FeaturedScroller::LOAD_FEATURED,
                       [this] { loads.push_back(model->featuredSelected); });
        return list;
    }
    void TearDown() override {
        // The list leaves the stage before the base class destroys the backend that stage belongs
        // to.
        if (list) list->removeFromParent();
        list.reset();
        FeaturedFixture::TearDown();
    }
    std::shared_ptr<FeaturedScroller> list;
    Subscription sub;
    std::vector<std::string> loads;
};

TEST_F(FeaturedScrollerTest, OneRowPerCollectionStackedFromTop) {
    open();
    EXPECT_EQ(asked, (std::vector<std::string>{"(collections)"})) << "requested at once";
    ASSERT_TRUE(pendingCollections);
    // The empty name is skipped and leaves no gap: four entries give three rows, and "Neutral"
    // gets id 2, not 3.
    pendingCollections(std::string(R"({"featured":["Berry Bold","Bronze Glow","","Neutral"]})"));
    ASSERT_EQ(list->items.size(), 3u);
    // Row height scales by the same factor as row width, 400 / ROW_WIDTH, so row 2 starts at 120 +
    // 2 * rowH.
    const double rowH = SlideNavItem::ROW_HEIGHT * 400.0 / SlideNavItem::ROW_WIDTH;
    for (size_t i = 0; i < list->items.size(); ++i) {
        const auto& row = list->items[i];
        EXPECT_EQ(row->id, int(i));
        EXPECT_DOUBLE_EQ(row->y(), 120.0 + i * rowH);
        EXPECT_DOUBLE_EQ(row->scaleX(), 400.0 / SlideNavItem::ROW_WIDTH);
    }
    EXPECT_EQ(list->items[2]->itemDisplay, "Neutral");

    tap(*list->items[1]);
    EXPECT_EQ(loads, (std::vector<std::string>{"Bronze Glow"}));
    EXPECT_EQ(model->featuredSelected, "Bronze Glow");
}

TEST_F(FeaturedScrollerTest, AFailedOrUnreadableListLeavesNoRows) {
    for (Expected<std::string> reply :
         {Expected<std::string>(Unexpected("timed out")), Expected<std::string>("<html>"),
          Expected<std::string>(R"({"featured":"Summer"})")}) {
        // Each open() replaces both `list` and pendingCollections, so every pass answers its own
        // list: first a failed request, then text that is not JSON, then a string where an array
        // belongs.
        open();
        pendingCollections(reply);
        EXPECT_TRUE(list->items.empty());
        EXPECT_EQ(list->numChildren(), 0);
    }
}

} // namespace
