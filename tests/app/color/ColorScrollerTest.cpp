#include "app/color/ColorScroller.h"

#include <gtest/gtest.h>

#include "app/color/ScoutingFixture.h"
#include "app/model/StoreNames.h"
#include "app/types/ShadeRecord.h"

namespace veluna {
namespace {

// Builds a record the way the app accepts one. The result of sanitize is dereferenced unchecked,
// so the arguments must make a valid record.
Value shade(const std::string& color, int id, const std::string& brand = "Brand") {
    return *ShadeRecord::sanitize(Value::list(
        {Value(color), Value("Line"), Value("Shade"), Value(brand), Value(id), Value(id * 10),
         Value::null(), Value(0), Value("http://b"), Value("http://i"), Value("http://a")}));
}

struct ColorScrollerTest : test::ScoutingFixture {
    Rect rect{900, 150, 180, 1300};
    std::shared_ptr<Sprite> view = make<Sprite>();
    std::shared_ptr<ColorScroller> strip =
        make<ColorScroller>(rect, Scroller::Direction::Vertical, model, controller);
    std::vector<int64_t> selected;
    Subscription sub = view->on(ColorSwatch::SWATCH_SELECTED, [this] {
        selected.push_back(ShadeRecord::colorId(model.selectedSwatchDetails));
    });

    ColorScrollerTest() {
        view->addChild(strip);
        stage->addChild(view);
    }
    std::vector<int> looks() const {
        std::vector<int> out;
        for (auto& s : strip->swatches()) out.push_back(s->look());
        return out;
    }
};

TEST_F(ColorScrollerTest, ShowsTheAnswerTopToBottomInOrder) {
    EXPECT_FALSE(strip->bg()->visible);
    strip->onSorted({shade("111111", 1), shade("222222", 2), shade("333333", 3)});
    ASSERT_EQ(strip->swatches().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const ColorSwatch& s = *strip->swatches()[i];
        // Swatches are as far apart as the strip is wide: 0, 180, 360.
        EXPECT_DOUBLE_EQ(s.y(), double(i) * rect.width);
        EXPECT_EQ(ShadeRecord::colorId(s.details()), int64_t(i + 1));
        EXPECT_EQ(s.color(), 0x111111u * uint32_t(i + 1));
        EXPECT_EQ(s.look(), 1);
    }
    EXPECT_TRUE(strip->bg()->visible);
    // An empty answer clears the swatches but leaves the background on; it is hidden only until
    // the first answer.
    strip->onSorted({});
    EXPECT_TRUE(strip->swatches().empty());
    EXPECT_TRUE(strip->bg()->visible);
    EXPECT_EQ(strip->panel()->holder()->numChildren(), 0);
}

TEST_F(ColorScrollerTest, AHugeAnswerShowsItsFirstShades) {
    std::vector<Value> many;
    for (int i = 1; i <= 10000; ++i) many.push_back(shade("ABCDEF", i));
    strip->onSorted(many);
    // The limit keeps the start of the answer, so the first swatch is still shade 1.
    ASSERT_EQ(strip->swatches().size(), ColorScroller::MAX_SWATCHES);
    EXPECT_EQ(ShadeRecord::colorId(strip->swatches().front()->details()), 1);
}

TEST_F(ColorScrollerTest, LongBrandsAreShortenedToFit) {
    strip->onSorted({shade("111111", 1, std::string(500, 'W')), shade("222222", 2, "Kiko")});
    const TextField& longBrand = *strip->swatches()[0]->brand();
    EXPECT_LE(longBrand.textWidth(), rect.width);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes must be exactly that one
    // character.
    EXPECT_EQ(longBrand.text().substr(longBrand.text().size() - 3), "\u2026");
    EXPECT_EQ(strip->swatches()[1]->brand()->text(), "Kiko");
}

TEST_F(ColorScrollerTest, ATapSelectsThatShadeAlone) {
    strip->onSorted({shade("111111", 1), shade("222222", 2), shade("333333", 3)});
    tapNode(*strip->swatches()[1]);
    EXPECT_EQ(selected, std::vector<int64_t>{2});
    EXPECT_EQ(looks(), (std::vector<int>{1, 2, 1}));
    tapNode(*strip->swatches()[2]);
    EXPECT_EQ(looks(), (std::vector<int>{1, 1, 2}));

    // Without a network the tap must change nothing: still two selections, and the model still
    // holds shade 3 from the tap before. An alert is shown instead.
    Device::instance().setNetworkUp(false);
    tapNode(*strip->swatches()[0]);
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_EQ(ShadeRecord::colorId(model.selectedSwatchDetails), 3);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "No Network Available");
}

TEST_F(ColorScrollerTest, AStrokeScrollsInsteadOfSelecting) {
    // At 180 pixels each, 30 swatches make 5400, well over the strip's height of 1300, so there is
    // room to scroll.
    std::vector<Value> many;
    for (int i = 1; i <= 30; ++i) many.push_back(shade("ABCDEF", i));
    strip->onSorted(many);
    double t = loop.now();
    input.touchDown(1, 990, 1200, t);
    // Eight moves of 60 pixels take the finger 480 up, from 1200 to 720.
    for (int i = 1; i <= 8; ++i) input.touchMove(1, 990, 1200 - i * 60, t + i * 16);
    input.touchUp(1, 990, 720, t + 140);
    loop.runFor(2000);
    EXPECT_TRUE(selected.empty());
    for (int look : looks()) EXPECT_EQ(look, 1);
    TouchScroller* scroller = strip->panel()->scroller();
    ASSERT_TRUE(scroller);
    EXPECT_GT(scroller->scrollY(), 480.0); // the finger's way and some momentum
    EXPECT_LE(scroller->scrollY(), scroller->maxScrollY());
}

TEST_F(ColorScrollerTest, HeartsFollowTheFavourites) {
    LocalStore& favs = stores.store(StoreNames::FAVORITES);
    // A favourite is stored with the colour first and the id fifth, the same places they have in a
    // shade record.
    favs.set(StoreNames::KEY_FAVORITES,
             Value::list({Value::list({Value("222222"), Value(), Value(), Value(), Value(2)})}));
    // Shade 2 appears twice, and both of its swatches must show the heart.
    strip->onSorted({shade("111111", 1), shade("222222", 2), shade("222222", 2)});
    auto hearts = [this] {
        std::vector<bool> out;
        for (auto& s : strip->swatches()) out.push_back(s->favorite());
        return out;
    };
    EXPECT_EQ(hearts(), (std::vector<bool>{false, true, true}));
    model.selectedSwatchDetails = strip->swatches()[0]->details();
    // Marks the selected shade's swatch straight away; the store has not been changed at this
    // point.
    strip->updateFavorites(true);
    EXPECT_EQ(hearts(), (std::vector<bool>{true, true, true}));
    favs.set(StoreNames::KEY_FAVORITES, Value::list());
    // Reads the store again, so the heart that was set only on the strip goes out along with the
    // stored one.
    strip->reloadAfterFavoritesSaved();
    EXPECT_EQ(hearts(), (std::vector<bool>{false, false, false}));
}

} // namespace
} // namespace veluna
