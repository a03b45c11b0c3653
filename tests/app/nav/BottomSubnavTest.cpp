#include "app/nav/BottomSubnav.h"

#include <gtest/gtest.h>

#include "app/color/ScoutingFixture.h"
#include "app/model/StoreNames.h"
#include "app/types/ShadeRecord.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"

namespace veluna {
namespace {

// One product request as the bar made it. Keeping both callbacks lets a test answer later, out of
// order, or more than once.
struct Lookup {
    int64_t id;
    AMFPHP::ResultFn onResult;
    AMFPHP::FailureFn onFailure;
};

// Builds a valid eleven-field shade record. The product id is ten times the colour id, so mixing
// up the two shows at once. The result of sanitize is dereferenced directly, so the fields must
// stay acceptable to it.
Value shade(int id, const std::string& color = "C08040") {
    return *ShadeRecord::sanitize(Value::list(
        {Value(color), Value("Line"), Value("Shade"), Value("Brand"), Value(id), Value(id * 10),
         Value("Sparkly"), Value(0), Value("http://b"), Value("http://i"), Value("http://a")}));
}

// A GetColorFromID answer: name, hex, -, buy link, image, brand, -, product line.
Value product(const std::string& name, const std::string& hex, const std::string& buy,
              const std::string& image, const std::string& brand, const std::string& line) {
    return Value::list({Value(name), Value(hex), Value("1"), Value(buy), Value(image), Value(brand),
                        Value("NULL"), Value(line)});
}

std::vector<uint8_t> png(int w, int h) {
    return ImageCodec::encodePng(BitmapData(w, h, Transparency::Opaque, 0xFFC08040)).value();
}

struct BottomSubnavTest : test::ScoutingFixture {
    std::vector<Lookup> lookups;
    std::vector<std::string> events;
    int blockerHidden = 0;
    std::vector<std::string> fetched;
    // Addresses the picture fetcher answers, with the picture's size; others fail.
    std::map<std::string, std::pair<int, int>> pictures;
    // The fetcher is shared by all loaders. This initialiser runs before the constructor body
    // replaces it, so the original is what gets kept for the destructor to put back.
    Loader::Fetcher savedFetcher = Loader::fetcher;
    std::shared_ptr<BottomSubnav> bar;
    std::vector<Subscription> subs;

    BottomSubnavTest() {
        Loader::fetcher = [this](const std::string& url, Loader::FetchReply reply) {
            fetched.push_back(url);
            auto it = pictures.find(url);
            loop.post([reply, ok = it != pictures.end(),
                       bytes = it != pictures.end() ? png(it->second.first, it->second.second)
                                                    : std::vector<uint8_t>{}] {
                if (ok) reply(bytes);
                else reply(Unexpected("404"));
            });
        };
        Requests::Transport t;
        t.colorFromID = [this](int64_t id, Requests::ValueReply r) {
            lookups.push_back({id, [r](const Value& answer) { r(answer); },
                               [r] { r(Unexpected(std::string("no result"))); }});
        };
        bar = make<BottomSubnav>(model, controller, Requests(std::move(t)));
        subs.push_back(bar->on(BottomSubnav::PRODUCT_SETTLED, [this] { ++blockerHidden; }));
        for (const char* type :
             {BottomSubnav::START_SCAN, BottomSubnav::SAVE_CONTINUE, BottomSubnav::SET_FAVORITE,
              BottomSubnav::UNSET_FAVORITE, BottomSubnav::PRODUCT_FAILED})
            subs.push_back(bar->on(type, [this, type] { events.push_back(type); }));
        stage->addChild(bar);
    }
    ~BottomSubnavTest() override { Loader::fetcher = savedFetcher; }

    // Mirrors how a shade gets picked: the model is updated first, then the bar, which issues one
    // lookup per call.
    void select(int id) {
        model.selectedSwatchDetails = shade(id);
        bar->updateProduct(model.selectedSwatchDetails);
    }
    Rect shownPicture() const {
        // Anything but exactly one child gives an empty rectangle, so an old picture left beneath
        // a new one fails the position checks too.
        if (bar->holder()->numChildren() != 1) return {};
        return bar->holder()->getChildAt(0)->getBounds(bar->holder().get());
    }
};

TEST_F(BottomSubnavTest, SitsOnTheBottomBarWithItsButtonsSpreadEvenly) {
    const double barH = controller.inchesToPixels(model.swatchSize);
    const double navH = controller.inchesToPixels(model.navHeight);
    EXPECT_DOUBLE_EQ(bar->y(), 1920 - navH - barH);
    EXPECT_DOUBLE_EQ(bar->barWidth(), 1080);
    EXPECT_DOUBLE_EQ(bar->barHeight(), barH);

    bar->load(BottomSubnav::PAGE_CAPTURE);
    ASSERT_TRUE(bar->colorCapture()->visible);
    Rect start = bar->btnStart()->getBounds(bar.get());
    Rect save = bar->btnSave()->getBounds(bar.get());
    Rect white = bar->btnWhite()->getBounds(bar.get());
    EXPECT_GT(start.width, 0);
    EXPECT_NEAR(start.x, save.x - start.right(), 1.0);
    EXPECT_NEAR(save.x - start.right(), white.x - save.right(), 1.0);
    EXPECT_NEAR(white.x - save.right(), 1080 - white.right(), 1.0);
    EXPECT_DOUBLE_EQ(bar->btnSave()->alpha(), 0.3);

    bar->load(BottomSubnav::PAGE_TRY_ON);
    EXPECT_FALSE(bar->colorCapture()->visible);
    EXPECT_FALSE(bar->faceTracking()->visible);
}

TEST_F(BottomSubnavTest, ScanAlwaysAndSaveOnlyWhenOn) {
    bar->load(BottomSubnav::PAGE_CAPTURE);
    // Save is still dimmed at this point, so the tap must be swallowed without an event. It
    // answers only after enableCaptureButton.
    tapNode(*bar->btnSave());
    EXPECT_TRUE(events.empty());
    tapNode(*bar->btnStart());
    EXPECT_EQ(events, std::vector<std::string>{"startScan"});
    bar->enableCaptureButton(*bar->btnSave());
    EXPECT_DOUBLE_EQ(bar->btnSave()->alpha(), 1.0);
    loop.runFor(500);
    tapNode(*bar->btnSave());
    EXPECT_EQ(events.back(), "saveContinue");
    // Saving does more than send its event: it also moves the model to the Try-On section and
    // files a report.
    EXPECT_EQ(model.section(), "Try-On");
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "Main|Select Bottom Subnav Save|-1"),
              tracked.end());
}

TEST_F(BottomSubnavTest, ShowsTheProductOfTheSelectedShade) {
    pictures["http://img.example/catalog/lipstick.png"] = {176, 88};
    select(42);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].id, 42);
    // The product panel stays hidden while the lookup is open, so the previous product is not
    // shown for the new shade.
    EXPECT_FALSE(bar->faceTracking()->visible);
    lookups[0].onResult(product("Ruby Woo", "81202C", "http://buy.example/1",
                                "http://img.example/catalog/lipstick.png", "Velvet", "Matte Lips"));
    EXPECT_EQ(bar->brand()->text(), "Velvet");
    EXPECT_EQ(bar->color()->text(), "Ruby Woo");
    EXPECT_EQ(bar->line()->text(), "Matte Lips");
    EXPECT_EQ(bar->swatchColor(), 0x81202Cu);
    EXPECT_EQ(bar->productLineURL(), "http://buy.example/1");
    EXPECT_TRUE(bar->faceTracking()->visible);
    EXPECT_EQ(blockerHidden, 1);
    loop.runFor(100);
    Rect pic = shownPicture();
    // The picture is fitted into an 88 pixel square whose corner is at (1, 1), keeping its
    // proportions. 176 by 88 is halved to 88 by 44 and centred vertically: y = 1 + (88 - 44) / 2 =
    // 23.
    EXPECT_NEAR(pic.x, 1, 0.01);
    EXPECT_NEAR(pic.y, 23, 0.01);
    EXPECT_NEAR(pic.width, 88, 0.01);
    EXPECT_NEAR(pic.height, 44, 0.01);

    tapNode(*bar->productBuy());
    ASSERT_FALSE(Device::instance().openedUrls().empty());
    EXPECT_EQ(Device::instance().openedUrls().back(), "http://buy.example/1");
}

TEST_F(BottomSubnavTest, AbsentFieldsAreClearedNotKeptFromTheLastProduct) {
    select(1);
    lookups[0].onResult(
        product("One", "111111", "http://buy/1", "http://img/1.png", "Brand A", "Line A"));
    select(2);
    // Two kinds of absence are mixed: fields holding the text "NULL", and a list of six that ends
    // before the product line, which product() puts at index 7. Both must clear what product one
    // left behind.
    lookups[1].onResult(Value::list(
        {Value("NULL"), Value("222222"), Value("x"), Value("NULL"), Value("NULL"), Value("NULL")}));
    EXPECT_EQ(bar->brand()->text(), "");
    EXPECT_EQ(bar->color()->text(), "");
    EXPECT_EQ(bar->line()->text(), "");
    EXPECT_EQ(bar->productLineURL(), "");
    EXPECT_EQ(bar->holder()->numChildren(), 0);
    size_t opened = Device::instance().openedUrls().size();
    // With no link the buy button has to stay silent instead of opening the previous product's
    // page.
    tapNode(*bar->productBuy());
    EXPECT_EQ(Device::instance().openedUrls().size(), opened);
    // A picture address too short to be one empties the holder; the link still counts.
    select(3);
    lookups[2].onResult(product("Three", "333333", "http://buy/3", "short", "B", "L"));
    EXPECT_EQ(bar->productLineURL(), "http://buy/3");
    EXPECT_EQ(bar->holder()->numChildren(), 0);
}

TEST_F(BottomSubnavTest, OnlyTheLatestLookupIsShown) {
    select(1);
    select(2);
    lookups[1].onResult(product("Two", "222222", "http://b/2", "http://i/2.png", "B2", "L2"));
    // The answer for shade 1 arrives after that for shade 2 and is dropped, as is its failure.
    // Acting on either would show the wrong product or lift the blocker a second time.
    lookups[0].onResult(product("One", "111111", "http://b/1", "http://i/1.png", "B1", "L1"));
    lookups[0].onFailure();
    EXPECT_EQ(bar->color()->text(), "Two");
    EXPECT_EQ(bar->productLineURL(), "http://b/2");
    EXPECT_EQ(blockerHidden, 1);
    EXPECT_TRUE(events.empty());
}

TEST_F(BottomSubnavTest, AFailedLookupLiftsTheBlockerAndIsAnnounced) {
    select(1);
    lookups[0].onFailure();
    EXPECT_EQ(blockerHidden, 1);
    EXPECT_EQ(events, std::vector<std::string>{"productFailed"});
    select(2);
    // An answer that is not a list counts as a failure: it lifts the blocker, sends productFailed
    // and ends the lookup, so the screen cannot stay blocked.
    lookups[1].onResult(Value("garbage"));
    EXPECT_EQ(blockerHidden, 2);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(bar->lookupPending());
}

TEST_F(BottomSubnavTest, PictureFallsBackToTheThumbnailThenToNothing) {
    struct Case {
        const char* what;
        const char* address;
        // Only these addresses are answered, while expectedFetches lists every request in order. A
        // needless second try therefore fails the case even if the picture looks right.
        std::map<std::string, std::pair<int, int>> served;
        std::vector<std::string> expectedFetches;
        Rect expected;
    };
    // The double escape comes from two passes: the space becomes %20, then its percent sign
    // becomes %25, giving %2520. In the portrait case 60 by 120 shrinks to 40 by 80, placed at x =
    // 1 + (88 - 40) / 2 = 25 and y = 1 + (88 - 80) / 2 = 5. An empty rectangle means no picture is
    // shown.
    const Case cases[] = {
        {"a space is escaped twice on the first try, once on the thumbnail's",
         "http://img/catalog/a b.png",
         {{"http://img/catalog/th_a%20b.png", {176, 88}}},
         {"http://img/catalog/a%2520b.png", "http://img/catalog/th_a%20b.png"},
         {1, 23, 88, 44}},
        {"thumbnail after a failure",
         "http://img/catalog/a.png",
         {{"http://img/catalog/th_a.png", {60, 120}}},
         {"http://img/catalog/a.png", "http://img/catalog/th_a.png"},
         {25, 5, 40, 80}},
        {"both fail",
         "http://img/catalog/b.png",
         {},
         {"http://img/catalog/b.png", "http://img/catalog/th_b.png"},
         {}},
        {"no catalog folder: no second try", "http://img/c.png", {}, {"http://img/c.png"}, {}},
        {"en dash kept once, escaped on the wire",
         "http://img/a\xC2\x96z.png",
         {{"http://img/a%E2%80%93z.png", {90, 90}}},
         {"http://img/a%E2%80%93z.png"},
         {1, 1, 88, 88}},
        {"not a web address", "/etc/passwd/catalog/x", {}, {}, {}},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictures = c.served;
        fetched.clear();
        // A picture shown for the previous product must go.
        bar->holder()->addChild(make<Sprite>());
        select(id);
        // Lookups pile up across the cases, so the last one is the one that belongs to the shade
        // just selected.
        lookups.back().onResult(product("N", "111111", "http://b", c.address, "B", "L"));
        loop.runFor(200);
        EXPECT_EQ(fetched, c.expectedFetches);
        Rect r = shownPicture();
        EXPECT_NEAR(r.x, c.expected.x, 0.01);
        EXPECT_NEAR(r.y, c.expected.y, 0.01);
        EXPECT_NEAR(r.width, c.expected.width, 0.01);
        EXPECT_NEAR(r.height, c.expected.height, 0.01);
        ++id;
    }
}

TEST_F(BottomSubnavTest, AddressEncodingKeepsWhatAWholeAddressMayHold) {
    struct Case {
        std::string in, out;
    };
    // Separators such as ?, & and # stay, because the input is a whole address and not a single
    // parameter. The percent sign is always escaped, so encoding twice is not harmless. Other
    // characters are escaped byte by byte: the en dash is three bytes in UTF-8 and gives three
    // escapes.
    const Case cases[] = {
        {"http://a.b/c d?e=f&g=h#i", "http://a.b/c%20d?e=f&g=h#i"},
        {"100%", "100%25"},
        {"-_.!~*'();/?:&=+$,@#", "-_.!~*'();/?:&=+$,@#"},
        {"\xE2\x80\x93", "%E2%80%93"},
        {"<>\"{}|\\^`", "%3C%3E%22%7B%7D%7C%5C%5E%60"},
    };
    for (const Case& c : cases) EXPECT_EQ(BottomSubnav::encodeURI(c.in), c.out) << c.in;
    // The literal is split because b and c are hex digits and would otherwise be read as part of
    // the preceding \x escape. The bytes C2 96 are the control character U+0096, which becomes a
    // real en dash; the degree sign is kept, and only the space is escaped.
    EXPECT_EQ(BottomSubnav::productImageURL("a\xC2\x96"
                                            "b\xC2\xB0"
                                            "c d"),
              "a\u2013b\u00B0c%20d");
}

TEST_F(BottomSubnavTest, HeartWritesTheFavouritesAtOnce) {
    // The area has to be set before the heart is tapped, since the favourite records the area
    // current at that moment.
    model.setMakeupArea("Lip Gloss");
    select(7);
    lookups[0].onResult(product("N", "111111", "http://b", "http://i/x.png", "B", "L"));
    EXPECT_EQ(bar->productFavorite()->currentFrame(), 1);
    tapNode(*bar->productFavorite());
    EXPECT_EQ(events, std::vector<std::string>{"setFavorite"});
    EXPECT_EQ(bar->productFavorite()->currentFrame(), 2);
    {
        // What a fresh start would read.
        StoreDatabase reopened(dir.path());
        // A second database on the same directory sees only what is on disk, and the test never
        // flushes, so the tap itself must have written it. The entry has twelve fields: the eleven
        // of the shade plus the makeup area.
        Value favs = reopened.store(StoreNames::FAVORITES).get(StoreNames::KEY_FAVORITES);
        ASSERT_EQ(favs.size(), 1u);
        ASSERT_EQ(favs[0].size(), 12u);
        EXPECT_EQ(favs[0][ShadeRecord::COLOR_ID].toInt(), 7);
        EXPECT_EQ(favs[0][ShadeRecord::MAKEUP_AREA].toText(), "Lip Gloss");
    }
    loop.runFor(500);
    tapNode(*bar->productFavorite());
    EXPECT_EQ(events.back(), "unsetFavorite");
    EXPECT_EQ(bar->productFavorite()->currentFrame(), 1);
    StoreDatabase reopened(dir.path());
    // Removing the last favourite must reach the disk as well; otherwise the shade would be back
    // after a restart.
    EXPECT_EQ(reopened.store(StoreNames::FAVORITES).get(StoreNames::KEY_FAVORITES).size(), 0u);
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "Main|Toggle Favorite Off|7"),
              tracked.end());
}

TEST_F(BottomSubnavTest, HeartStoresEveryTextOfTheRecordCut) {
    // A shade whose every text position (the unread one included) holds 5 MB.
    select(7);
    ValueList& details = model.selectedSwatchDetails.mutableList();
    const std::string huge(5 << 20, 'h');
    for (size_t i = 1; i < ShadeRecord::FIELDS; ++i)
        if (i != ShadeRecord::COLOR_ID && i != ShadeRecord::PRODUCT_VIEW_ID)
            details[i] = Value(huge);
    lookups[0].onResult(product("N", "111111", "http://b", "http://i/x.png", "B", "L"));
    tapNode(*bar->productFavorite());
    StoreDatabase reopened(dir.path());
    Value favs = reopened.store(StoreNames::FAVORITES).get(StoreNames::KEY_FAVORITES);
    ASSERT_EQ(favs.size(), 1u);
    EXPECT_EQ(favs[0][ShadeRecord::COLOR_ID].toInt(), 7);
    for (size_t i = 0; i < favs[0].size(); ++i)
        EXPECT_LE(favs[0][i].toText().size(), ShadeRecord::MAX_TEXT_BYTES) << "position " << i;
}

TEST_F(BottomSubnavTest, ResetShowsThePlaceholders) {
    select(1);
    lookups[0].onResult(product("One", "111111", "http://b", "http://i/1.png", "B", "L"));
    bar->resetProduct();
    EXPECT_FALSE(bar->faceTracking()->visible);
    // After a reset the labels show sample words, unlike absent fields of a real product, which
    // show as empty text.
    EXPECT_EQ(bar->brand()->text(), "Brand");
    EXPECT_EQ(bar->line()->text(), "Product");
    EXPECT_EQ(bar->color()->text(), "Color");
}

} // namespace
} // namespace veluna
