// The featured landing: its geometry, the swipe rule, the panels as they arrive, the scout and
// skip buttons and what they write and send.

#include "app/featured/Featured.h"

#include "app/featured/FeaturedFixture.h"
#include "app/metrics/TrackingActions.h"
#include "platform/input/TouchEvent.h"

using namespace veluna;

namespace {

// The panel takes three quarters of the screen width, capped at 800 x 1200. Below the cap the
// expected heights fit width / 0.66 cut to a whole number: 720 gives 540 and 818, 640 gives 480
// and 727. The margins fit 0.15 of the dpi, rounded (320 gives 48), and 0.125 for class 1 (326
// gives 41).
TEST(FeaturedGeometry, PanelSizeFollowsTheScreenWidth) {
    struct Case {
        double w, h;
        int deviceType;
        double dpi;
        int panelW, panelH, margin;
    };
    const Case cases[] = {
        {1536, 2048, 2, 264, 800, 1200, 40}, // three quarters of the width is over 800
        {720, 1280, -1, 320, 540, 818, 48},
        {640, 1136, 1, 326, 480, 727, 41},    // class 1: the smaller margin
        {1080, 1920, -1, 480, 800, 1200, 72}, // exactly 810: not narrower than the panel
    };
    for (const Case& c : cases) {
        Featured::Geometry g = Featured::geometry(c.w, c.h, c.deviceType, c.dpi);
        EXPECT_EQ(g.panelW, c.panelW) << c.w;
        EXPECT_EQ(g.panelH, c.panelH) << c.w;
        EXPECT_EQ(g.margin, c.margin) << c.w;
        EXPECT_DOUBLE_EQ(g.panelX, (c.w - c.panelW) / 2) << c.w;
        // The panel's centre lies two margins above the screen's centre. For 720 x 1280 with
        // margin 48 that is 640 - 96 = 544, so panelY is 544 - 409 = 135.
        EXPECT_DOUBLE_EQ(g.panelY + c.panelH / 2.0, c.h / 2 - 2 * c.margin) << c.w;
        EXPECT_EQ(g.dotRadius, c.deviceType == 1 ? 5 : 7);
        EXPECT_EQ(g.dotSpacing, c.deviceType == 1 ? 20 : 23);
    }
}

// At the rate the table above shows, 326 dpi gives a margin of 49. The usual rule would then put
// the panel at 480 - 98 - 363.5 = 18.5 and the card's top at -30.5, so geometry() has to shift it
// down.
TEST(FeaturedGeometry, OnAShortScreenTheCardMovesDownToKeepSkipOnIt) {
    // 640 x 960: two margins above the centre would put the card's top above the screen.
    Featured::Geometry g = Featured::geometry(640, 960, 0, 326);
    EXPECT_EQ(g.panelW, 480);
    EXPECT_EQ(g.panelH, 727);
    const double cardW = g.panelW + 2.0 * g.margin;
    // Capture button height follows from its width, a share of the card's width, through the
    // artwork's proportions. Skip's height is a share of that. Both buttons are centred on a card
    // edge, so half of each sticks out: skip above the top, capture below the bottom.
    const double captureH =
        Featured::CAPTURE_WIDTH * cardW * Featured::CAPTURE_ART_H / Featured::CAPTURE_ART_W;
    EXPECT_GE(g.panelY - g.margin - Featured::SKIP_SIZE * captureH / 2, -1e-9);
    EXPECT_LE(g.panelY + g.panelH + g.margin + captureH / 2, 960 + 1e-9);
}

// With W = 540 a slow drag must pass 270 to change panel, so -300 moves on and -200 does not.
// Speed can decide instead: 6 pixels in 33 ms (about 0.18 per ms) is a flick, 0.5 pixels (about
// 0.015) is not. With a zero time span the sign of the movement decides. The result stays within 0
// to N - 1.
TEST(FeaturedSwipeRule, MovesAtMostOnePanelByOffsetOrVelocity) {
    const int W = 540, N = 3;
    struct Case {
        const char* what;
        int index;
        double offset, dx, dtMs;
        int expected;
    };
    const Case cases[] = {
        {"slow drag left past half", 0, -300, 0, 33, 1},
        {"slow drag left short of half", 0, -200, 0, 33, 0},
        {"slow drag right past half", 1, 300, 0, 33, 0},
        {"quick flick left of a few pixels", 1, -6, -6, 33, 2},
        {"quick flick right", 2, 6, 6, 33, 1},
        {"a crawl does not count as a flick", 1, -6, -0.5, 33, 1},
        {"flick right on the first springs back", 0, 80, 40, 33, 0},
        {"flick left on the last springs back", 2, -80, -40, 33, 2},
        {"drag far past the last springs back", 2, -2000, 0, 33, 2},
        {"zero time span, moved left", 0, -3, -3, 0, 1},
        {"zero time span, moved right", 1, 3, 3, 0, 0},
        {"zero time span, not moved", 1, 0, 0, 0, 1},
        {"several panels of drag still move one", 0, -1500, -10, 33, 1},
    };
    for (const Case& c : cases) {
        double v = Featured::releaseVelocity(c.dx, c.dtMs);
        EXPECT_EQ(Featured::nextIndex(c.index, N, c.offset, v, W), c.expected) << c.what;
    }
    // Even an enormous leftward speed must not produce an index past the end, nor -1 when the
    // count is zero.
    EXPECT_EQ(Featured::nextIndex(0, 1, -400, -1e9, W), 0) << "one panel always springs back";
    EXPECT_EQ(Featured::nextIndex(0, 0, -400, -1e9, W), 0) << "no panels";
}

// Each panel exercises a different path. The first picture is listed in `pictures`, the second is
// not and fails, and the third has a local path instead of a web address. Colours come in both
// notations the parser must take, 0x-prefixed and decimal.
const char* THREE_PANELS =
    "<featured name=\"Default\">"
    "<panel file=\"https://cdn.example/1.jpg\" makeupArea=\"Lipstick\" company=\"\" "
    "hex=\"0x81202C\" current=\"lipstick\" types=\"103\"/>"
    "<panel file=\"https://cdn.example/missing.jpg\" makeupArea=\"eyeshadow\" company=\"Calyxa,\" "
    "hex=\"6966419\" current=\"eyeshadow\" types=\"106\"/>"
    "<panel file=\"configs/Veluna/art/featured/btnSkip.svg\" makeupArea=\"blush\" "
    "company=\"Mirabeth,\" hex=\"0xB5577A\" current=\"blush\" types=\"100\"/>"
    "</featured>";

class FeaturedTest : public test::FeaturedFixture {
protected:
    void SetUp() override {
        boot("android-720");
        pictures["https://cdn.example/1.jpg"] = {400, 600};
    }
    // All three events append to `heard`, so it shows their order as well as their number. Opening
    // again within a test adds another landing to the stage and points `landing` and pendingPanels
    // at the new one; the earlier subscriptions stay active.
    std::shared_ptr<Featured> open(const std::string& collection = "Default") {
        landing = std::make_shared<Featured>(*model, *controller, collection, Featured::SCOUT_LABEL,
                                             requests());
        stage().addChild(landing);
        for (const char* t : {Featured::SCOUT, Featured::SKIP, Featured::CLOSE})
            subs.push_back(landing->on(t, [this, t] { heard.push_back(t); }));
        return landing;
    }
    void answer(const std::string& xml) {
        ASSERT_TRUE(pendingPanels);
        pendingPanels(xml);
        // Picture replies are posted to the loop, so time must pass before a Loader can report its
        // picture as loaded.
        run(200);
    }
    // A press on the panel area, moves by `dx` in `steps` frames, `still` frames without moving,
    // then the lift.
    void swipe(double dx, int steps, int still = 0) {
        // The press starts in the middle of the masker. One frame passes before each move, so the
        // speed is dx / steps per 33.3 ms. Still frames at the end let that speed die away,
        // leaving the offset alone to decide.
        Rect area = landing->masker->getBounds(nullptr);
        double x = area.x + area.width / 2, y = area.y + area.height / 2;
        auto& r = backend->runner();
        r.press(x, y);
        for (int i = 1; i <= steps; ++i) {
            run(frame());
            r.move(x + dx * i / steps, y);
        }
        for (int i = 0; i < still; ++i) run(frame());
        r.release(x + dx, y);
    }
    // Waits for the full slide plus 100 ms, so strip positions can be compared exactly.
    void settle() { run(Featured::SLIDE_SECONDS * 1000 + 100); }
    void TearDown() override {
        // Listeners go first, so nothing sent during removal reaches `heard`. The landing then
        // leaves the stage before the base class releases the backend.
        subs.clear();
        if (landing) landing->removeFromParent();
        landing.reset();
        FeaturedFixture::TearDown();
    }
    std::shared_ptr<Featured> landing;
    std::vector<std::string> heard;
    std::vector<Subscription> subs;
};

TEST_F(FeaturedTest, CardButtonsAndShieldFollowTheLayout) {
    open();
    EXPECT_EQ(asked, (std::vector<std::string>{"Default"}));
    const Featured::Geometry& g = landing->layout();
    Rect card = landing->card->getChildByName("bg")->getBounds(nullptr);
    // The card reaches one margin beyond the panel on each side: a 540 panel with margin 48 makes
    // it 636 wide, and the capture button 0.75 * 636 = 477.
    EXPECT_NEAR(card.width, g.panelW + 2 * g.margin, 2.5);
    EXPECT_NEAR(card.x, g.panelX - g.margin, 1.5);
    // Nominal artwork sizes as shown (the ink stops a little inside them).
    auto shown = [](const MovieClip& clip) {
        return Rect{clip.x(), clip.y(), clip.artworkWidth() * clip.scaleX(),
                    clip.artworkHeight() * clip.scaleY()};
    };
    Rect capture = shown(*landing->btnCapture);
    EXPECT_NEAR(capture.width, 0.75 * (g.panelW + 2 * g.margin), 1);
    EXPECT_NEAR(capture.x + capture.width / 2, g.panelX + g.panelW / 2.0, 1);
    // Capture is centred on the card's bottom edge, skip on its top right corner.
    EXPECT_NEAR(capture.y + capture.height / 2, g.panelY + g.panelH + g.margin, 1);
    EXPECT_EQ(landing->label->text(), "Scout the Featured Shade");
    Rect skip = shown(*landing->btnSkip);
    EXPECT_NEAR(skip.height, 0.75 * capture.height, 1);
    EXPECT_NEAR(skip.x + skip.width / 2, g.panelX + g.panelW + g.margin, 1);
    EXPECT_NEAR(skip.y + skip.height / 2, g.panelY - g.margin, 1);
    // The shield takes touches anywhere on the screen.
    Node* corner = stage().hitTarget({3, double(stage().stageHeight() - 3)});
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(landing->contains(corner));
}

TEST_F(FeaturedTest, ScoutStaysOffUntilAPanelArrivesAndSkipAlwaysWorks) {
    // Distinct values are set beforehand so that the checks at the end can show that skipping
    // leaves the model's area, colour and company untouched.
    model->setMakeupArea("blush");
    model->setHex(0x123456);
    model->companyString = "Kept,";
    open();
    EXPECT_FALSE(landing->btnCapture->mouseEnabled);
    // A tap on the disabled button must neither send an event nor hide the landing.
    tap(*landing->btnCapture);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(landing->visible);

    // A failed request leaves the card without panels or dots.
    pendingPanels(Unexpected("refused"));
    run(100);
    EXPECT_TRUE(landing->panels().empty());
    EXPECT_EQ(landing->dots->numChildren(), 0);
    EXPECT_FALSE(landing->btnCapture->mouseEnabled);

    tap(*landing->btnSkip);
    // The choice is sent before CLOSE, so a listener learns why the landing ended before being
    // told that it did.
    EXPECT_EQ(heard, (std::vector<std::string>{Featured::SKIP, Featured::CLOSE}));
    EXPECT_EQ(reports, (std::vector<std::string>{std::string("Landing/") +
                                                 TrackingActions::SELECT_FEATURED_SKIP}));
    EXPECT_FALSE(landing->visible);
    EXPECT_EQ(model->makeupArea(), "blush");
    EXPECT_EQ(model->hex(), 0x123456u);
    EXPECT_EQ(model->companyString, "Kept,");
}

TEST_F(FeaturedTest, PanelsArriveWithDotsAndPicturesInOrder) {
    open();
    // A panel with an unreadable colour and no picture address is dropped, which leaves the reply
    // with nothing to scout.
    answer("<featured><panel hex=\"broken\"/></featured>");
    EXPECT_FALSE(landing->btnCapture->mouseEnabled) << "no whole panel: scout stays off";

    open();
    answer(THREE_PANELS);
    ASSERT_EQ(landing->panels().size(), 3u);
    EXPECT_TRUE(landing->btnCapture->mouseEnabled);
    ASSERT_EQ(landing->dots->numChildren(), 3);
    // The dot of the current panel is opaque and the others are at half strength. A new landing
    // starts on panel 0.
    const double alphas[] = {1.0, 0.5, 0.5};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(landing->dots->getChildAt(i)->alpha(), alphas[i]) << i;
    // The dots sit in a row centred across the panel area.
    Rect row = landing->dots->getBounds(nullptr);
    const Featured::Geometry& g = landing->layout();
    EXPECT_NEAR(row.x + row.width / 2, g.panelX + g.panelW / 2.0, 1);
    EXPECT_NEAR(landing->dots->getChildAt(1)->x() - landing->dots->getChildAt(0)->x(), 23, 1e-9);

    // Web pictures are fetched in order; a local path is never read.
    EXPECT_EQ(fetched, (std::vector<std::string>{"https://cdn.example/1.jpg",
                                                 "https://cdn.example/missing.jpg"}));
    auto first = std::dynamic_pointer_cast<Loader>(landing->strip->getChildByName("panel0"));
    auto second = std::dynamic_pointer_cast<Loader>(landing->strip->getChildByName("panel1"));
    auto third = std::dynamic_pointer_cast<Loader>(landing->strip->getChildByName("panel2"));
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first->loaded());
    Rect shown = first->getBounds(landing->strip.get());
    // The picture is stretched to fill the panel rather than kept in proportion: 400 x 600 at
    // width 540 would be 810 high, while the panel is 818.
    EXPECT_NEAR(shown.width, g.panelW, 0.5);
    EXPECT_NEAR(shown.height, g.panelH, 0.5);
    EXPECT_FALSE(second->loaded());
    EXPECT_FALSE(third->loaded());
    // A panel whose picture failed keeps its slot, so panel i sits at i * panelW and the strip's
    // resting position is simply -i * panelW.
    EXPECT_EQ(second->x(), g.panelW);
    // Only the panel area shows.
    EXPECT_EQ(landing->strip->mask(), landing->masker);
}

TEST_F(FeaturedTest, SwipesMoveOnePanelAndSpringBack) {
    open();
    answer(THREE_PANELS);
    const int W = landing->layout().panelW;

    swipe(60, 2); // flick right on the first
    settle();
    EXPECT_EQ(landing->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(landing->strip->x(), 0);

    // The still frames matter. With W = 540 this is 310 pixels in 40 frames, 7.75 per frame or
    // about 0.23 per ms, more than the 0.18 that counts as a flick in the rule test. Without the
    // pause it would pass on speed and not test the offset.
    swipe(-(W / 2.0 + 40), 40, 3); // slow drag past half, held still before the lift
    // Index and dots change at the lift, before the slide has run; the strip's position is checked
    // after settle().
    EXPECT_EQ(landing->currentIndex(), 1);
    EXPECT_EQ(landing->dots->getChildAt(1)->alpha(), 1.0);
    EXPECT_EQ(landing->dots->getChildAt(0)->alpha(), 0.5);
    settle();
    EXPECT_DOUBLE_EQ(landing->strip->x(), -W);

    // Here the pause prevents a false flick: 210 pixels in 30 frames is 7 per frame, about 0.21
    // per ms, which would otherwise move on despite the short offset.
    swipe(-(W / 2.0 - 60), 30, 3); // short of half, no speed: springs back
    settle();
    EXPECT_EQ(landing->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(landing->strip->x(), -W);

    swipe(-8, 1); // a quick flick of a few pixels
    settle();
    EXPECT_EQ(landing->currentIndex(), 2);

    // The drag begins on the last panel, so the index stays at 2 and the strip returns to -2 * W.
    swipe(-3 * W, 10); // far past the last
    settle();
    EXPECT_EQ(landing->currentIndex(), 2);
    EXPECT_DOUBLE_EQ(landing->strip->x(), -2.0 * W);
}

TEST_F(FeaturedTest, ALiftInTheSameMillisecondCountsTheDirectionMoved) {
    open();
    answer(THREE_PANELS);
    Rect area = landing->masker->getBounds(nullptr);
    double x = area.x + area.width / 2, y = area.y + area.height / 2;
    auto& r = backend->runner();
    // The virtual clock does not advance between these calls, so the velocity is computed over
    // zero milliseconds and the 4 pixels to the left decide by their sign alone.
    r.press(x, y);
    r.move(x - 4, y);
    r.release(x - 4, y); // no frame between press and lift
    settle();
    EXPECT_EQ(landing->currentIndex(), 1);
    // Press and lift in the same millisecond without movement has no direction, so the panel
    // stays.
    r.press(x, y);
    r.release(x, y);
    settle();
    EXPECT_EQ(landing->currentIndex(), 1);
}

TEST_F(FeaturedTest, ScoutWritesThePanelIntoTheModelInOrder) {
    open();
    answer(THREE_PANELS);
    // Ten pixels in a single frame is about 0.3 per ms, enough for a flick to the second panel.
    swipe(-10, 1);
    settle();
    ASSERT_EQ(landing->currentIndex(), 1);

    // When the area is announced, brand and colour are in, type and key not yet.
    std::string seen;
    // The handler copies the model's state at the moment of the event, because checks after the
    // tap would see the final values whatever the order of writing.
    Subscription areaSub = model->on(Model::MAKEUP_AREA_UPDATED, [&] {
        seen = model->companyString + "|" + std::to_string(model->hex()) + "|" +
               model->currentMakeup + "|" + std::to_string(int(model->assetType));
    });
    // Old values that differ from the panel's make the order visible: "lipstick" and 103 in `seen`
    // mean that key and type were still unwritten when the area was announced. Afterwards the
    // panel's types="106" has become Eyeshadow.
    model->currentMakeup = "lipstick";
    model->assetType = AssetType::Lipstick;
    tap(*landing->btnCapture);
    EXPECT_EQ(seen, "Calyxa,|6966419|lipstick|103");
    // The company keeps its trailing comma exactly as the reply gave it.
    EXPECT_EQ(model->companyString, "Calyxa,");
    EXPECT_EQ(model->hex(), 6966419u);
    EXPECT_EQ(model->makeupArea(), "eyeshadow");
    EXPECT_EQ(model->currentMakeup, "eyeshadow");
    EXPECT_EQ(model->assetType, AssetType::Eyeshadow);
    EXPECT_EQ(heard, (std::vector<std::string>{Featured::SCOUT, Featured::CLOSE}));
    EXPECT_EQ(reports, (std::vector<std::string>{std::string("Landing/") +
                                                 TrackingActions::SELECT_FEATURED_SCOUT}));
    EXPECT_FALSE(landing->visible);
    // A second tap on the hidden landing sends nothing more.
    tap(*landing->btnSkip);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(FeaturedTest, BackKeyUnloadIsASkip) {
    open();
    answer(THREE_PANELS);
    // unload() is called directly, without a tap, and must give the same events in the same order
    // and the same single report as the skip button.
    landing->unload();
    EXPECT_EQ(heard, (std::vector<std::string>{Featured::SKIP, Featured::CLOSE}));
    EXPECT_EQ(reports, (std::vector<std::string>{std::string("Landing/") +
                                                 TrackingActions::SELECT_FEATURED_SKIP}));
}

TEST_F(FeaturedTest, TheOwnerMayDropTheLandingOnItsEvents) {
    open();
    answer(THREE_PANELS);
    // This listener is added after the one from open(), so `heard` gets SCOUT before the landing
    // is released in the middle of its own event. CLOSE must then not follow.
    Subscription drop = landing->on(Featured::SCOUT, [this] {
        landing->removeFromParent();
        landing.reset();
    });
    // A separate shared pointer keeps the button alive through the tap, since the listener drops
    // the landing that also holds it.
    auto button = landing->btnCapture;
    tap(*button);
    EXPECT_EQ(heard, (std::vector<std::string>{Featured::SCOUT}));
    // Runs the loop on, so that work left over from the tap would execute with the landing already
    // released.
    run(100);
}

} // namespace
