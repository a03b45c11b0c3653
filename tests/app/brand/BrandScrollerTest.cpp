// The brand list: the rows and their looks, the stored choice, the menu's all and none buttons,
// untrusted brand names, and a drag through a long list.

#include "app/brand/BrandScroller.h"
#include "app/brand/BrandChoice.h"

#include "app/featured/FeaturedFixture.h"
#include "app/model/StoreNames.h"

using namespace veluna;

namespace {

class BrandTest : public test::FeaturedFixture {
protected:
    void SetUp() override { boot("android-720"); }

    // Builds a scroller over the given brands and loads it. The two buttons are made on the first
    // call and reused, so their state carries over when a test calls this again; the scroller is
    // new each time and takes its chosen rows from the store.
    std::shared_ptr<BrandScroller> list(std::vector<std::string> brands, bool building = false) {
        model->brands = std::move(brands);
        if (!btnAll) {
            btnAll = make<SlideNavItem>("All", -1, SlideNavItem::ROW_WIDTH / 2);
            btnNone = make<SlideNavItem>("None", -1, SlideNavItem::ROW_WIDTH / 2);
        }
        const double w = 400, top = 100;
        scroller = make<BrandScroller>(*model, Rect{0, top, w, stage().stageHeight() - top},
                                       "vertical", w, top);
        // The two callbacks let the scroller turn All or None off by itself. They capture the
        // fixture, so they reach whichever buttons it holds when they run.
        scroller->setMenuButtons({btnAll, btnNone, [this] { btnAll->select(false); },
                                  [this] { btnNone->select(false); }});
        stage().addChild(scroller);
        scroller->load(building);
        return scroller;
    }
    std::vector<std::string> chosenRows() const {
        std::vector<std::string> out;
        // Frame 2 is the chosen look and frame 1 the plain one. The name comes from itemDisplay,
        // which keeps the full brand even when the label is shortened.
        for (const auto& r : scroller->items)
            if (r->currentFrame() == 2) out.push_back(r->itemDisplay);
        return out;
    }
    std::vector<std::string> storedList() {
        // A second database on the same folder sees only what was flushed.
        StoreDatabase other(data.path());
        Value v = other.store(StoreNames::SETTINGS).get(StoreNames::KEY_LIST);
        std::vector<std::string> out;
        if (v.isList())
            for (const Value& e : v.asList()) out.push_back(e.toText());
        return out;
    }
    // Writes a choice as an earlier run would have left it, so call it before list(). It returns
    // void because ASSERT_TRUE can only be used in a function without a result.
    void store(Value list) {
        LocalStore& s = stores->store(StoreNames::SETTINGS);
        s.set(StoreNames::KEY_LIST, list);
        ASSERT_TRUE(s.flush());
    }
    void TearDown() override {
        // The scroller works on the fixture's model and stage, so it is detached and released
        // before the base fixture's own teardown runs.
        if (scroller) scroller->removeFromParent();
        scroller.reset();
        FeaturedFixture::TearDown();
    }
    std::shared_ptr<BrandScroller> scroller;
    std::shared_ptr<SlideNavItem> btnAll, btnNone;
};

TEST_F(BrandTest, TapsChooseAndSaveAtOnce) {
    list({"Amarelle", "Calyxa", "Dunmere"});
    EXPECT_EQ(btnNone->currentFrame(), 2) << "nothing chosen: None is on";
    EXPECT_FALSE(btnNone->mouseEnabled);

    // The last row is tapped first, so the expected order "Amarelle", "Dunmere" shows that the
    // saved list follows the rows and not the order of the taps.
    tap(*scroller->items[2]);
    tap(*scroller->items[0]);
    EXPECT_EQ(chosenRows(), (std::vector<std::string>{"Amarelle", "Dunmere"}));
    EXPECT_EQ(btnNone->currentFrame(), 1) << "a chosen brand turns None off";
    EXPECT_TRUE(btnNone->mouseEnabled);
    EXPECT_EQ(storedList(), (std::vector<std::string>{"Amarelle", "Dunmere"})) << "row order";
    EXPECT_EQ(model->searchBy, (std::vector<std::string>{"Amarelle", "Dunmere"}));
    EXPECT_EQ(model->companyString, "Amarelle,Dunmere,");

    // A second tap on a chosen row unchooses it and saves again.
    tap(*scroller->items[0]);
    EXPECT_EQ(storedList(), (std::vector<std::string>{"Dunmere"}));
    EXPECT_EQ(model->companyString, "Dunmere,");
}

TEST_F(BrandTest, AllAndNoneSetEveryRowAndSave) {
    list({"A", "B", "C"});
    // The test switches the button on itself, since it calls selectAll directly instead of
    // tapping. Without this, the later check that All went back to frame 1 would pass even if the
    // row tap did nothing to it.
    btnAll->select(true);
    scroller->selectAll();
    EXPECT_EQ(chosenRows(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(storedList(), (std::vector<std::string>{"A", "B", "C"}));
    // Unchoosing one turns All off again.
    tap(*scroller->items[1]);
    EXPECT_EQ(btnAll->currentFrame(), 1);
    EXPECT_TRUE(btnAll->mouseEnabled);
    // Choosing it again one by one leaves All off: only the button turns it on.
    tap(*scroller->items[1]);
    EXPECT_EQ(btnAll->currentFrame(), 1);

    scroller->selectNone();
    EXPECT_TRUE(chosenRows().empty());
    EXPECT_TRUE(storedList().empty());
    EXPECT_EQ(model->companyString, "");
}

TEST_F(BrandTest, TheStoredChoiceIsShownAndStaleNamesDrop) {
    Value stored = Value::list();
    // One name that is not offered and one stored twice: the duplicate must still come out as a
    // single chosen row.
    for (const char* n : {"Gone", "Calyxa", "Calyxa"}) stored.push(Value(std::string(n)));
    store(stored);
    list({"Amarelle", "Calyxa"});
    EXPECT_EQ(chosenRows(), (std::vector<std::string>{"Calyxa"}));
    EXPECT_EQ(btnNone->currentFrame(), 1);
    // "Gone" is no longer offered: the next save drops it.
    tap(*scroller->items[0]);
    // The save is rebuilt from the chosen rows, so "Gone" disappears and the doubled "Calyxa" is
    // written once.
    EXPECT_EQ(storedList(), (std::vector<std::string>{"Amarelle", "Calyxa"}));
}

TEST_F(BrandTest, EmptyListsAndUnreadableStoredValues) {
    list({});
    EXPECT_TRUE(scroller->items.empty());
    // With no rows there is nothing to choose, yet the call still saves, which leaves an empty
    // list in the store instead of no value.
    scroller->selectAll();
    EXPECT_TRUE(storedList().empty());
    EXPECT_TRUE(BrandChoice::read(stores.get()).exists) << "an empty choice is still a choice";

    struct Case {
        const char* what;
        Value stored;
    };
    Value mixed = Value::list();
    mixed.push(Value(3.0));
    mixed.push(Value(std::string("A")));
    const Case cases[] = {{"text, not a list", Value(std::string("A,B"))},
                          {"number", Value(7.0)},
                          {"list with a number", mixed}};
    for (const Case& c : cases) {
        // The value must be stored before the list is built, because loading is when the rows take
        // their looks from it.
        store(c.stored);
        list({"A", "B"});
        // Only the mixed value is a list. Its number matches no row and its "A" does, so row A is
        // chosen; the other two values leave both rows plain.
        EXPECT_EQ(chosenRows(),
                  c.stored.isList() ? std::vector<std::string>{"A"} : std::vector<std::string>{})
            << c.what;
    }
}

TEST_F(BrandTest, NoneIsLeftAloneWhileTheMenuIsBuilt) {
    // Nothing is stored, so an ordinary load would switch None on, as in TapsChooseAndSaveAtOnce.
    // With building set, the button keeps its first look and stays enabled.
    list({"A"}, /*building=*/true);
    EXPECT_EQ(btnNone->currentFrame(), 1);
    EXPECT_TRUE(btnNone->mouseEnabled);
}

TEST_F(BrandTest, UntrustedNamesAreKeptExactly) {
    const std::string longName = "Maison Aurelle Cosmetics Paris"; // 30 characters
    const std::vector<std::string> names = {longName, "Fiorai, Milano", "<b>Bold</b> & \"Co\"",
                                            "O'Brien; DROP TABLE shades"};
    list(names);
    // Only the label is shortened. The checks on the saved list below show that the row still
    // carries the full name.
    const TextField& fitted = *scroller->items[0]->itemLabel;
    EXPECT_NE(fitted.text(), longName) << "the label is fitted";
    // The limit is the left edge of the mark: the row width less the mark's inset and its radius.
    // The text must end before it, or the mark would cover the last letters.
    EXPECT_LT(fitted.x() + fitted.textWidth(),
              SlideNavItem::ROW_WIDTH - SlideNavItem::MARK_INSET - SlideNavItem::MARK_RADIUS)
        << "clear of the chosen row's mark";
    for (auto& row : scroller->items) tap(*row);
    EXPECT_EQ(storedList(), names);
    EXPECT_EQ(model->searchBy, names);
    EXPECT_EQ(model->companyString,
              longName + ",Fiorai, Milano,<b>Bold</b> & \"Co\",O'Brien; DROP TABLE shades,");
    // A restart shows the same rows chosen, the long one by its full name.
    list(names);
    // Rows are matched to the store by full name; matching by the fitted label would lose the
    // first one here.
    EXPECT_EQ(chosenRows(), names);
    BrandChoice::restore(stores.get(), *model);
    EXPECT_EQ(model->searchBy, names);
}

// Whether `s` is well-formed UTF-8 (no cut character, no stray continuation byte).
bool wellFormed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the length of the character: 0xC3 >> 5 is 6, so two
        // bytes; 0xE6 >> 4 is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte such as
        // 0x9F fits none of these and gives 0, which is rejected below.
        const size_t len = c < 0x80         ? 1
                           : (c >> 5) == 6  ? 2
                           : (c >> 4) == 14 ? 3
                           : (c >> 3) == 30 ? 4
                                            : 0;
        // The second test catches a character cut at the end of the text, and also keeps the inner
        // loop from reading past it.
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

TEST_F(BrandTest, LongNamesOutsideAsciiAreCutBetweenCharacters) {
    // One name for each multi-byte length, all too long for a row, so that a cut at a fixed byte
    // count would be likely to land inside a character.
    const std::vector<std::string> names = {
        "Maison de la Beauté Éclatante Paris", // two-byte letters
        "日本の美しい化粧品ブランド東京銀座",  // three-byte letters
        "Rosé 🌹🌹🌹🌹🌹🌹🌹🌹🌹🌹🌹🌹🌹🌹🌹🌹",               // four-byte signs
    };
    list(names);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string shown = scroller->items[i]->itemLabel->text();
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(shown.ends_with("...")) << shown;
        EXPECT_TRUE(wellFormed(shown)) << shown;
        // The mark is three ASCII dots, so dropping three bytes leaves the kept part. Being a
        // prefix is not enough by itself, as a half character is also a prefix in bytes;
        // wellFormed covers that.
        EXPECT_TRUE(names[i].starts_with(shown.substr(0, shown.size() - 3))) << shown;
    }
}

TEST_F(BrandTest, ADragThroughTheListChoosesNothing) {
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("Brand " + std::to_string(i));
    list(many);
    // The press starts on a row, which makes this a gesture that could be taken for a tap on it.
    Rect r = scroller->items[3]->getBounds(nullptr);
    auto& runner = backend->runner();
    double x = r.x + r.width / 2, y = r.y + r.height / 2;
    runner.press(x, y);
    // Ten moves of 30 pixels carry the finger 300 pixels up, with a frame run before each so the
    // list sees a drag and not one jump.
    for (int i = 1; i <= 10; ++i) {
        run(frame());
        runner.move(x, y - 30 * i);
    }
    runner.release(x, y - 300);
    run(1000);
    EXPECT_TRUE(chosenRows().empty());
    // The list's top edge is at 100, so the first row lying above that means the content moved.
    EXPECT_LT(scroller->items[0]->getBounds(nullptr).y, 100) << "the list scrolled";
}

} // namespace
