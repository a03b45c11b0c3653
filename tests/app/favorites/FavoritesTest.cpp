// The favourites panel and its thumbnails: sizes, the list read from the store (bad records
// skipped and kept), the heart, trying a favourite on, buying, and scrolling to the last one.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/favorites/Favorites.h"
#include "app/favorites/FavoritesThumb.h"
#include "app/favorites/ScreenRig.h"
#include "app/types/AssetType.h"
#include "platform/device/Device.h"

using namespace veluna;
using veluna::test::favoriteRecord;

namespace {

struct FavoritesTest : ::testing::Test, veluna::test::ScreenRig {
    std::shared_ptr<Favorites> open() {
        auto panel = make<Favorites>(model, controller);
        stage->addChild(panel);
        return panel;
    }
    std::vector<int64_t> storedIds() {
        std::vector<int64_t> ids;
        const Value stored = storedFavorites(); // the list lives as long as the loop
        for (const Value& r : stored.asList())
            ids.push_back(r.isList() && r.size() > 4 ? r[4].toInt(-1) : -1);
        return ids;
    }
};

TEST(FavoritesSize, FollowsTheScreenWidth) {
    struct Case {
        double screenWidth, w, h;
    };
    // The width fits three quarters of the screen up to 800, and the height is width / 0.66 up to
    // 1200. For 720 that is 540 and 540 / 0.66 = 818.18. At 1066.7 the width is just past its
    // limit (800.025), and the height is limited separately, since 800 / 0.66 would be 1212.
    const Case cases[] = {
        {720, 540, 818.1818}, {1440, 800, 1200}, {1066.7, 800, 1200}, {640, 480, 727.2727}};
    for (const Case& c : cases) {
        Rect r = Favorites::panelSize(c.screenWidth);
        EXPECT_NEAR(r.width, c.w, 0.01) << c.screenWidth;
        EXPECT_NEAR(r.height, c.h, 0.01) << c.screenWidth;
    }
}

TEST(FavoritesThumbText, ShadeNameLosesItsFirstSeparator) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // Only the first space-hyphen-space is taken out, and nothing is put in its place. "12 -Rose"
    // has no space after the hyphen, so it holds no separator and stays whole.
    const Case cases[] = {{"12 - Rose - Matte", "12Rose - Matte"},
                          {"Rose", "Rose"},
                          {" - Rose", "Rose"},
                          {"12 -Rose", "12 -Rose"},
                          {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(FavoritesThumb::shadeLabel(c.name), c.shown) << c.name;
}

TEST(FavoritesThumbText, PictureAddressesAreEncodedAsCompleteAddresses) {
    struct Case {
        std::string address, kept, requested;
    };
    // The kept form is what productImageURL returns, and the requested form is that result passed
    // through encodeURI. The second step escapes percent signs too, so %20 becomes %2520, while ?
    // = & and # pass unchanged. The literal with \x96 is split because a hex escape takes in every
    // hex digit that follows, and the d would become part of it.
    const Case cases[] = {
        {"https://cdn.example/catalog/a b.jpg", "https://cdn.example/catalog/a%20b.jpg",
         "https://cdn.example/catalog/a%2520b.jpg"},
        {"https://cdn.example/x?y=1&z=#f", "https://cdn.example/x?y=1&z=#f",
         "https://cdn.example/x?y=1&z=#f"},
        // The catalogue's old en dash and degree sign come back as the characters themselves.
        {"https://cdn.example/r\xC2\x96"
         "d\xC2\xB0.png",
         "https://cdn.example/r\u2013d\u00B0.png", "https://cdn.example/r%E2%80%93d%C2%B0.png"},
    };
    for (const Case& c : cases) {
        const std::string kept = FavoritesThumb::productImageURL(c.address);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(FavoritesThumb::encodeURI(kept), c.requested);
    }
}

TEST(FavoritesRecords, RecordsOfTheWrongShapeAreRefused) {
    struct Case {
        const char* why;
        Value record;
        bool readable;
    };
    // Ten items are one too few. The older form below has eleven, lacking only the area at index
    // 11, and is still accepted.
    Value shortRecord = favoriteRecord(3);
    shortRecord.mutableList().resize(10);
    Value oldForm = favoriteRecord(4);
    oldForm.mutableList().resize(11);
    Value textId = favoriteRecord(5);
    textId.mutableList()[4] = "5";
    Value badColor = favoriteRecord(6, "Lipstick", "pink");
    Value zeroId = favoriteRecord(0);
    // Index 3 holds the brand. A list there does not cost the user the record: it stays readable,
    // and the brand comes back as text.
    Value listName = favoriteRecord(8);
    listName.mutableList()[3] = Value::list({"x"});
    const Case cases[] = {
        {"good", favoriteRecord(2), true},
        {"older form without the area", oldForm, true},
        {"colour id as text", textId, true},
        {"brand of another type", listName, true},
        {"not a list", Value("12 - Rose"), false},
        {"too short", shortRecord, false},
        {"colour not hexadecimal", badColor, false},
        {"no colour id", zeroId, false},
        {"null", Value::null(), false},
    };
    for (const Case& c : cases) {
        auto read = FavoritesThumb::readRecord(c.record);
        // This has to stop the test on a mismatch, because the checks below dereference the
        // result.
        ASSERT_EQ(read.has_value(), c.readable) << c.why;
        if (!read) continue;
        // Whatever form was stored, a readable record comes back with twelve items, so later code
        // can index up to the area at 11 without checking the length.
        EXPECT_EQ(read->size(), 12u) << c.why;
        EXPECT_GT((*read)[4].toInt(0), 0) << c.why;
        EXPECT_TRUE((*read)[3].isText()) << c.why;
    }
}

TEST_F(FavoritesTest, LaysOutTheStoredFavouritesInOrder) {
    storeFavorites(Value::list({favoriteRecord(11), favoriteRecord(12), favoriteRecord(13)}));
    auto panel = open();
    ASSERT_EQ(panel->thumbs().size(), 3u);
    EXPECT_NEAR(panel->panelWidth(), 540, 1e-9);
    EXPECT_NEAR(panel->panelHeight(), 540 / 0.66, 1e-9);
    EXPECT_EQ(panel->margin(), controller.inchesToPixels(0.15));
    // Thumbnails are laid out in their own art units and scaled to the panel width. Rows are 100
    // art units apart, so the third one starts at 200 * scale.
    const double scale = 540 / FavoritesThumb::ART_WIDTH;
    for (size_t i = 0; i < 3; ++i) {
        const auto& thumb = panel->thumbs()[i];
        EXPECT_EQ(thumb->details()[4].toInt(), int64_t(11 + i));
        EXPECT_NEAR(thumb->scaleX(), scale, 1e-9);
        EXPECT_NEAR(thumb->y(), i * 100 * scale, 1e-9);
        EXPECT_EQ(thumb->color()->text(), "12Rose - Matte");
        EXPECT_EQ(thumb->brand()->text(), "MAISON ROSE");
        EXPECT_EQ(thumb->line()->text(), "Velvet Matte");
        EXPECT_TRUE(thumb->isFavorite());
        EXPECT_FALSE(thumb->cover()->visible);
    }
    // Centred across, lifted by twice the margin.
    const Rect area = panel->listArea()->getBounds(nullptr);
    // (720 - 540) / 2 leaves 90 pixels on each side.
    EXPECT_NEAR(area.x, (720 - 540) / 2.0, 1e-6);
    EXPECT_NEAR(panel->listArea()->y(), (1280 - 540 / 0.66) / 2 - 2 * panel->margin(), 1e-6);
    EXPECT_FALSE(panel->btnSkip()->visible);
}

TEST(FavoritesPlace, TheFrameStaysOnShortScreens) {
    for (const char* profile : {"iphone4", "ipad2", "android-720", "ipad-retina"}) {
        // Every profile needs its own screen, so the rig is built inside the loop and not
        // inherited from the fixture.
        veluna::test::ScreenRig rig(profile);
        auto panel = make<Favorites>(rig.model, rig.controller);
        const Rect frame = panel->frame()->getBounds(nullptr);
        const Rect save = panel->btnSave()->getBounds(nullptr);
        EXPECT_GE(frame.y, 0) << profile;
        EXPECT_GT(save.y, frame.bottom()) << profile;
        EXPECT_LE(save.bottom(), rig.profile.height) << profile;
        EXPECT_NEAR(save.x + save.width / 2, rig.profile.width / 2.0, 1) << profile;
    }
}

TEST_F(FavoritesTest, EmptyOrMissingStoreOpensAnEmptyPanel) {
    for (Value stored : {Value(), Value::list(), Value("garbage")}) {
        // The undefined value is never written, so the first pass runs with no stored favourites
        // at all. It has to come first, as the later passes leave something in the store.
        if (!stored.isUndefined()) storeFavorites(stored);
        auto panel = open();
        EXPECT_TRUE(panel->thumbs().empty());
        panel->removeFromParent();
    }
}

TEST_F(FavoritesTest, HeartRemovesAndAppendsWithoutLosingUnreadableRecords) {
    const Value junk = Value::list({1, 2});
    storeFavorites(
        Value::list({favoriteRecord(21, "blush"), Value("junk"), junk, favoriteRecord(22)}));
    auto panel = open();
    ASSERT_EQ(panel->thumbs().size(), 2u);
    EXPECT_EQ(panel->skippedRecords(), 2u);
    auto& first = panel->thumbs()[0];

    // The area is changed after opening so that it differs from the "blush" saved with record 21.
    // That shows below which of the two is written when the favourite is added again.
    model.setMakeupArea("eyeshadow");
    tapNode(*first->productFavorite());
    EXPECT_FALSE(first->isFavorite());
    EXPECT_TRUE(first->cover()->visible);
    // Only the record with id 21 goes. The two unreadable ones move up and keep their order ahead
    // of 22.
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{-1, -1, 22}));
    EXPECT_EQ(storedFavorites()[0], Value("junk"));
    EXPECT_EQ(storedFavorites()[1], junk);
    EXPECT_EQ(tracked.back(), "Favorites|Toggle Favorite Off|-1|21");
    // The thumbnail stays until the panel is built again.
    EXPECT_EQ(panel->thumbs().size(), 2u);

    tapNode(*first->productFavorite());
    EXPECT_TRUE(first->isFavorite());
    EXPECT_FALSE(first->cover()->visible);
    // Adding again appends at the end and does not restore the old place, so 21 is now at index 3.
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{-1, -1, 22, 21}));
    // The new record carries the model's area at the time of the tap, not the "blush" it was first
    // saved with.
    EXPECT_EQ(storedFavorites()[3][11].toText(), "eyeshadow");
    EXPECT_EQ(tracked.back(), "Favorites|Toggle Favorite On|-1|21");
    EXPECT_TRUE(controller.checkFavorites(21));

    // Written through at once: another opening of the same folder sees it.
    StoreDatabase reopened(dir.path());
    EXPECT_EQ(reopened.store("favorites").get("favorites").size(), 4u);
}

TEST_F(FavoritesTest, AStoredValueThatIsNoListIsKeptWhenAFavouriteIsAdded) {
    storeFavorites(Value::list({favoriteRecord(31)}));
    auto panel = open();
    // Replacing the store behind an open panel leaves the thumbnail with its own copy of the
    // details, from which the record can be written again.
    storeFavorites(Value("hand edited"));
    auto& thumb = panel->thumbs()[0];
    thumb->toggleFavorite(); // off: nothing of id 31 to remove
    thumb->toggleFavorite(); // on
    Value stored = storedFavorites();
    ASSERT_TRUE(stored.isList());
    // The odd value becomes the first item of a new list and the favourite follows it.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], Value("hand edited"));
    EXPECT_EQ(stored[1][4].toInt(), 31);
}

TEST_F(FavoritesTest, TryingOnSwitchesToTheSavedAreaBeforeTheShadeIsSelected) {
    storeFavorites(Value::list({favoriteRecord(41, "Lip Gloss", "c8385c")}));
    // All three fields start on eyeshadow, so each one has to change for the checks below to pass.
    model.setMakeupArea("eyeshadow");
    model.currentMakeup = "eyeshadow";
    model.assetType = AssetType::Eyeshadow;
    auto panel = open();
    std::vector<std::string> seen;
    auto areaSub = model.on(Model::MAKEUP_AREA_UPDATED, [&] { seen.push_back("area"); });
    // The listener notes the area at the moment of the event. "selected:Lip Gloss" therefore
    // proves that the area had already changed, which the event order alone would not.
    auto selSub = panel->on(FavoritesThumb::SWATCH_SELECTED,
                            [&] { seen.push_back("selected:" + model.makeupArea()); });
    auto closeSub = panel->on(Favorites::CLOSE, [&] { seen.push_back("close"); });

    tapNode(*panel->thumbs()[0]->productImage());
    EXPECT_EQ(seen, (std::vector<std::string>{"area", "selected:Lip Gloss", "close"}));
    // The saved area is the display name "Lip Gloss", while currentMakeup takes the key
    // "lipgloss".
    EXPECT_EQ(model.currentMakeup, "lipgloss");
    EXPECT_EQ(model.assetType, AssetType::Lipgloss);
    EXPECT_EQ(model.hex(), 0xC8385Cu);
    EXPECT_EQ(model.selectedSwatchDetails[4].toInt(), 41);
    EXPECT_EQ(tracked.back(), "Favorites|Select Favorite Try|-1|");
}

TEST_F(FavoritesTest, AnUnknownSavedAreaKeepsTheCurrentOne) {
    storeFavorites(Value::list({favoriteRecord(42, "hair")}));
    model.setMakeupArea("blush");
    model.currentMakeup = "blush";
    auto panel = open();
    // "hair" matches no known area, so trying on leaves both the area and the makeup key as they
    // were.
    panel->thumbs()[0]->tryOn();
    EXPECT_EQ(model.makeupArea(), "blush");
    EXPECT_EQ(model.currentMakeup, "blush");
}

TEST_F(FavoritesTest, BuyOpensTheStoredLinkAndSaveCloses) {
    storeFavorites(Value::list({favoriteRecord(51)}));
    auto panel = open();
    int closes = 0;
    auto sub = panel->on(Favorites::CLOSE, [&] { ++closes; });
    tapNode(*panel->thumbs()[0]->productBuy());
    // The device object is shared by the whole process, so a count of one also relies on no
    // address being left over from an earlier test.
    ASSERT_EQ(Device::instance().openedUrls().size(), 1u);
    EXPECT_EQ(Device::instance().openedUrls()[0], "https://shop.example/buy/51");
    EXPECT_EQ(tracked.back(), "Favorites|Select Favorite Buy|-1|");
    // Buying leaves the panel open, unlike trying on, which closes it.
    EXPECT_EQ(closes, 0);
    tapNode(*panel->btnSave());
    EXPECT_EQ(closes, 1);
}

TEST_F(FavoritesTest, TheLastOfManyCanBeScrolledFullyIntoView) {
    ValueList many;
    for (int i = 1; i <= 25; ++i) many.push_back(favoriteRecord(100 + i));
    storeFavorites(Value::list(std::move(many)));
    auto panel = open();
    ASSERT_EQ(panel->thumbs().size(), 25u);
    const Rect area = panel->listArea()->getBounds(nullptr);
    const double x = area.x + area.width * 0.6;
    // Flick upwards a few times, then let it settle.
    for (int flick = 0; flick < 6; ++flick) {
        // Each flick starts 20 pixels above the bottom edge and moves up in eight steps of a tenth
        // of the list height. Six flicks drag 4.8 list heights, and any glide after release comes
        // on top.
        down(x, area.bottom() - 20);
        for (int step = 1; step <= 8; ++step) move(x, area.bottom() - 20 - step * area.height / 10);
        up(x, area.bottom() - 20 - 8 * area.height / 10);
    }
    // The list may still be moving after the last release, so its position is read only after
    // three seconds of loop time.
    loop.runFor(3000);
    const Rect last = panel->thumbs().back()->getBounds(nullptr);
    // Together the two limits mean that the last row is wholly visible and the list has not come
    // to rest beyond its end. Half a pixel is allowed for rounding.
    EXPECT_LE(last.bottom(), area.bottom() + 0.5);
    EXPECT_GE(last.y, area.y - 0.5);
    // A press that scrolled is not a try-on.
    EXPECT_EQ(model.selectedSwatchDetails.size(), 0u);
}

} // namespace
