// The bars and the slide menu: button states and events, reports, the menu's levels and slides,
// and the fitting of row labels.

#include "app/model/StoreNames.h"
#include "app/nav/BottomNav.h"
#include "app/nav/SlideNav.h"
#include "app/nav/TopNav.h"
#include "app/view/AppFixture.h"
#include "platform/input/TouchEvent.h"

using namespace veluna;
using veluna::test::AppFixture;
using veluna::test::Report;

namespace {

// Covers both ways a label can be cut: down to twenty characters, and further when even those are
// too wide. Only a label that does not fit is touched.
TEST(SlideNavItemLabel, ALabelThatDoesNotFitIsCutWithAnEllipsis) {
    struct Case {
        std::string label;
        bool fits;
    };
    const Case cases[] = {
        {"Blush", true},
        {"Maison Aurelle Cosmetics Paris", false}, // 30 characters
        {"WWWWWWWWWWWWWWWWWWWWWWWWW", false},      // wide letters: fewer than 20 remain
        {"", true},
    };
    for (const auto& c : cases) {
        SlideNavItem row(c.label, 3);
        const std::string& shown = row.itemLabel->text();
        // The full label survives in itemDisplay even when the visible text is cut, so code that
        // needs the name should read it there and not from the text field.
        EXPECT_EQ(row.itemDisplay, c.label);
        EXPECT_EQ(row.id, 3);
        if (c.fits) {
            EXPECT_EQ(shown, c.label);
            continue;
        }
        ASSERT_GE(shown.size(), 3u) << c.label;
        EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
        std::string kept = shown.substr(0, shown.size() - 3);
        EXPECT_LE(kept.size(), 20u) << shown;
        // rfind with position 0 can match only at the start, so this asks whether the label begins
        // with the kept text.
        EXPECT_EQ(c.label.rfind(kept, 0), 0u) << "a prefix of the label: " << shown;
        // The cut text, ellipsis included, has to fit between the label's left offset and the
        // right margin of the row.
        EXPECT_LE(row.itemLabel->boxWidth(),
                  SlideNavItem::ROW_WIDTH - SlideNavItem::LABEL_X - SlideNavItem::LABEL_RIGHT)
            << shown;
    }
    // The first pass keeps twenty characters when that fits.
    TextField field;
    field.setSize(10);
    field.setWidth(2000);
    fitLabel(field, std::string(30, 'i'));
    // Length alone does not cause a cut: thirty narrow letters stay whole in a field 2000 wide.
    EXPECT_EQ(field.text(), std::string(30, 'i'));
    TextField narrow;
    narrow.setSize(10);
    narrow.setWidth(60);
    fitLabel(narrow, "abcdefghijklmnopqrstuvwxyz0123");
    // Only the ellipsis is checked here, because how many letters fit into 60 pixels depends on
    // the font.
    EXPECT_EQ(narrow.text().substr(narrow.text().size() - 3), "...");
}

// Boots the app fixture on a 720 pixel wide device and puts single bars or the menu on its stage.
// Tests call show() first and listen() afterwards, so anything a bar sends while it is being
// created goes unheard.
class NavTest : public AppFixture {
protected:
    void SetUp() override {
        boot("android-720");
        // Sizes are in inches. At 320 pixels to the inch 0.3375 makes 108 pixels, the button size
        // expected in the bottom bar test.
        model->navHeight = 0.3375;
        model->swatchSize = 0.421875;
    }
    // Creates the node, adds it to the stage and remembers it, so that TearDown can take it off
    // again even if the test stops early.
    template <class T> std::shared_ptr<T> show() {
        auto node = std::make_shared<T>(*model, *controller);
        stage().addChild(node);
        shown.push_back(node);
        return node;
    }
    void TearDown() override {
        // The nodes were built on the fixture's model and controller, so they must leave the stage
        // and be released before the base class tears those down.
        for (auto& n : shown) n->removeFromParent();
        shown.clear();
        AppFixture::TearDown();
    }
    std::vector<std::string> heard;
    std::vector<Subscription> subs;
    void listen(EventDispatcher& d, std::initializer_list<const char*> types) {
        // The lambda copies the pointer t, which stays valid after the initializer list is gone
        // because the event names are constants.
        for (const char* t : types) subs.push_back(d.on(t, [this, t] { heard.push_back(t); }));
    }
    std::vector<std::shared_ptr<Node>> shown;
};

TEST_F(NavTest, TopBarTapsSendTheirEventsAndReports) {
    auto top = show<TopNav>();
    listen(*top, {TopNav::SLIDE_MENU, TopNav::HELP_TOGGLE, TopNav::CLOSE});
    EXPECT_EQ(top->section->text(), "Scout Lipstick");
    EXPECT_FALSE(top->btnClose->visible);
    tap(*top->btnHamburger);
    // Opening help switches the button to look 2, and closeHelp() puts it back. Both directions
    // are reported, whereas the menu button sends its event without any report.
    tap(*top->btnHelp);
    EXPECT_EQ(heard, (std::vector<std::string>{"slideMenu", "helpToggle"}));
    EXPECT_EQ(top->btnHelp->currentFrame(), 2);
    top->closeHelp();
    EXPECT_EQ(top->btnHelp->currentFrame(), 1);
    EXPECT_EQ(reports, (std::vector<Report>{{"Main", "Select Top Nav Help", "Open"},
                                            {"Main", "Select Top Nav Help", "Close"}}));
    // The model retitles the bar.
    model->setSection("Try-On");
    model->setMakeupArea("eyeshadow");
    // The bar is not called directly here; changing the model is enough, and the area appears
    // capitalised.
    EXPECT_EQ(top->section->text(), "Try-On Eyeshadow");
}

TEST_F(NavTest, BottomBarButtonsReportAndSendInTheirOrder) {
    // The favourite must be stored before the bar exists, because the bar checks for favourites
    // when it is created and would disable the button.
    stores->store(StoreNames::FAVORITES)
        .set(StoreNames::KEY_FAVORITES, Value::list({Value::list({"c8385c", "", "", "", 9})}));
    stores->store(StoreNames::FAVORITES).flush();
    auto bar = show<BottomNav>();
    listen(*bar, {BottomNav::CLEAR, BottomNav::LOAD_CAPTURE, BottomNav::LOAD_FAVORITE,
                  BottomNav::LOAD_SHARE, BottomNav::LOAD_OPTIONS, BottomNav::LOAD_SCOUTED});
    // Starting from Try-On makes the scout button's effect visible: after the taps the section
    // must read Scout.
    model->setSection("Try-On");
    for (MovieClip* b : {bar->btnClear.get(), bar->btnFavorite.get(), bar->btnShare.get(),
                         bar->btnScout.get(), bar->btnOptions.get()})
        tap(*b);
    // Event texts do not always follow the constant names: LOAD_SHARE is "share" and LOAD_OPTIONS
    // is "options". "loadScouted" is missing because a favourite exists.
    EXPECT_EQ(heard, (std::vector<std::string>{"clear", "loadFavorite", "share", "loadCapture",
                                               "options"}));
    EXPECT_EQ(actions(),
              (std::vector<std::string>{"Select Bottom Nav Clear", "Select Bottom Nav Favorite",
                                        "Select Bottom Nav Share", "Select Bottom Nav Scout",
                                        "Select Bottom Nav Options"}));
    EXPECT_EQ(model->section(), "Scout");
    EXPECT_EQ(bar->btnFavorite->currentFrame(), 1) << "the check after the tap sets look 1";
    EXPECT_TRUE(bar->btnFavorite->mouseEnabled);
    // Five equal slots, each button a square as high as the bar.
    for (int i = 0; i < 5; ++i) {
        // The buttons are children 2 to 6 of the bar. Each slot is 720 / 5 = 144 wide, so the
        // centres run from 72 for the first to 648 for the last.
        Rect b = bar->getChildAt(2 + i)->getBounds(nullptr);
        EXPECT_NEAR(b.x + b.width / 2, (i + 0.5) * 720 / 5, 1e-6) << i;
        EXPECT_NEAR(b.height, 108, 1e-6) << i;
        EXPECT_NEAR(b.width, 108, 1e-6) << i;
    }
}

TEST_F(NavTest, WithoutFavouritesTheCheckDisablesTheButtonAndAsksForTheScoutedShades) {
    auto bar = show<BottomNav>();
    EXPECT_FALSE(bar->btnFavorite->mouseEnabled) << "checked at creation";
    listen(*bar, {BottomNav::LOAD_SCOUTED, BottomNav::LOAD_FAVORITE});
    // The check made at creation ran before anyone listened, so it is repeated here to catch the
    // request for the scouted shades.
    bar->checkFavoriteButton();
    EXPECT_EQ(heard, (std::vector<std::string>{"loadScouted"}));
    EXPECT_DOUBLE_EQ(bar->btnFavorite->alpha(), 0.3);
    tap(*bar->btnFavorite);
    EXPECT_EQ(heard.size(), 1u) << "a disabled button answers no tap";
    bar->enableButtonsDuringTryOn();
    // Enabling the buttons for try-on must not bring favourites back while there are none,
    // although the others do answer again.
    EXPECT_FALSE(bar->btnFavorite->mouseEnabled);
    EXPECT_TRUE(bar->btnScout->mouseEnabled);
}

TEST_F(NavTest, DuringCaptureOnlyOptionsAnswers) {
    auto bar = show<BottomNav>();
    // Look 2 is set by hand so that the next check can tell whether disabling resets the look or
    // only dims the button.
    bar->btnFavorite->gotoAndStop(2);
    bar->disableButtonsDuringCapture();
    EXPECT_EQ(bar->btnFavorite->currentFrame(), 2) << "favourites keeps its look";
    listen(*bar, {BottomNav::CLEAR, BottomNav::LOAD_CAPTURE, BottomNav::LOAD_SHARE,
                  BottomNav::LOAD_OPTIONS, BottomNav::LOAD_FAVORITE});
    for (MovieClip* b : {bar->btnClear.get(), bar->btnFavorite.get(), bar->btnShare.get(),
                         bar->btnScout.get(), bar->btnOptions.get()}) {
        tap(*b);
        EXPECT_DOUBLE_EQ(b->alpha(), b == bar->btnOptions.get() ? 1.0 : 0.3) << b->name;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"options"}));
    EXPECT_EQ(actions(), (std::vector<std::string>{"Select Bottom Nav Options"}));
}

TEST_F(NavTest, TheMenuOpensAndClosesWithItsSlideAndIsOpenWhileSliding) {
    auto menu = show<SlideNav>();
    // Closed means parked left of the screen at -320; open means x = 0.
    EXPECT_DOUBLE_EQ(menu->x(), -320);
    EXPECT_FALSE(menu->isOpen());
    menu->show();
    EXPECT_TRUE(menu->btnSwipe->visible);
    // Time is stepped to stop once in the middle of the slide and once after it: at 100 the menu
    // is between both ends, at 300 it has arrived.
    run(100);
    EXPECT_TRUE(menu->isOpen());
    EXPECT_GT(menu->x(), -320);
    EXPECT_LT(menu->x(), 0);
    run(200);
    EXPECT_DOUBLE_EQ(menu->x(), 0);
    menu->updateSwipe(1);
    run(300);
    EXPECT_DOUBLE_EQ(menu->x(), 0) << "a swipe to the right is ignored";
    menu->updateSwipe(-1);
    // The swipe area disappears as soon as closing starts, while isOpen() turns false only when
    // the slide has finished. Code that waits for the menu to be gone should rely on isOpen().
    EXPECT_FALSE(menu->btnSwipe->visible);
    run(100);
    EXPECT_TRUE(menu->isOpen()) << "still sliding";
    run(200);
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(NavTest, ATapWithTheBrandsPanelOpenClosesThePanelFirstAndReportsBrandsOnce) {
    auto menu = show<SlideNav>();
    listen(*menu, {SlideNav::UPDATE_BRANDS});
    menu->show();
    run(300);
    press(*menu->btnBrands);
    run(300);
    EXPECT_TRUE(menu->navBrands->visible);
    EXPECT_DOUBLE_EQ(menu->navBrands->x(), 0);
    EXPECT_EQ(menu->btnBrands->currentFrame(), 2);
    // Each call to update() goes back one level: the first closes the brands panel, the second the
    // menu itself. The second comes before the panel has finished sliding, yet the brands update
    // must still go out only once.
    menu->update();
    menu->update(); // a second tap while the panel slides out goes one level further
    run(300);
    EXPECT_EQ(heard, (std::vector<std::string>{"updateBrands"}));
    EXPECT_FALSE(menu->navBrands->visible);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(menu->btnBrands->currentFrame(), 1);
}

TEST_F(NavTest, TheFeaturedButtonReplacesTheBrandsPanelAtOnce) {
    auto menu = show<SlideNav>();
    listen(*menu, {SlideNav::UPDATE_BRANDS});
    menu->show();
    run(300);
    press(*menu->btnBrands);
    run(300);
    // The brands panel covers the featured button for a finger; its touch is sent directly.
    TouchEvent down(TouchEvent::TOUCH_DOWN, true, 0, {0, 0}, 0);
    // No time is run between this touch and the checks, so the switch has to be immediate and
    // cannot wait for the brands panel to slide out. Leaving that panel still counts as closing it
    // and sends updateBrands.
    menu->btnFeatured->dispatch(down);
    EXPECT_FALSE(menu->navBrands->visible);
    EXPECT_TRUE(menu->navFeatured->visible);
    EXPECT_EQ(heard, (std::vector<std::string>{"updateBrands"}));
    EXPECT_FALSE(menu->btnFeatured->mouseEnabled) << "ignores touches while its panel is open";
    EXPECT_TRUE(menu->btnBrands->mouseEnabled);
    menu->forceHideAll();
    run(300);
    EXPECT_FALSE(menu->navFeatured->visible);
    EXPECT_FALSE(menu->isOpen());
    // Closing the featured panel and the menu adds no further event; updateBrands belongs to the
    // brands panel alone.
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(NavTest, TouchingARowSetsTheAreaTripleAndTheHighlightedRowDoesNothing) {
    auto menu = show<SlideNav>();
    menu->show();
    run(300);
    EXPECT_EQ(menu->rows()[0]->currentFrame(), 2) << "Lipstick is the current area";
    int changes = 0;
    auto sub = model->on(Model::MAKEUP_AREA_UPDATED, [&] { ++changes; });
    // Pressing the row that is already current must not announce the area again, or subscribers
    // would redo their work for nothing.
    press(*menu->rows()[0]);
    EXPECT_EQ(changes, 0);
    struct Case {
        size_t row;
        const char* area;
        const char* key;
        AssetType type;
    };
    // Lipstick comes last on purpose: it is highlighted at the start, so pressing it first would
    // be ignored. After the other six rows it is a real change again, which makes the seven
    // announcements counted at the end.
    const Case cases[] = {
        {1, "Lip Gloss", "lipgloss", AssetType::Lipgloss},
        {2, "eyeshadow", "eyeshadow", AssetType::Eyeshadow},
        {3, "eyebrows", "eyebrows", AssetType::Eyebrows},
        {4, "blush", "blush", AssetType::Blush},
        {5, "bronzer", "bronzer", AssetType::Bronzer},
        {6, "foundation", "foundation", AssetType::Foundation},
        {0, "Lipstick", "lipstick", AssetType::Lipstick},
    };
    for (const auto& c : cases) {
        press(*menu->rows()[c.row]);
        // One press sets three members that must agree: the area text, the key in currentMakeup
        // and the asset type. "Lip Gloss" and "lipgloss" show why the key cannot be taken from the
        // area text.
        EXPECT_EQ(model->makeupArea(), c.area);
        EXPECT_EQ(model->currentMakeup, c.key);
        EXPECT_EQ(model->assetType, c.type);
        // Checks all rows and not just the pressed one, so a highlight left behind on the previous
        // row is caught.
        for (size_t i = 0; i < menu->rows().size(); ++i)
            EXPECT_EQ(menu->rows()[i]->currentFrame(), i == c.row ? 2 : 1) << c.area << " " << i;
    }
    EXPECT_EQ(changes, 7);
    EXPECT_TRUE(menu->isOpen()) << "the menu stays open";
}

// An area with no row falls back to row 0 for the highlight and to "lipstick" for currentMakeup
// when the menu is created. As a result currentMakeup and makeupArea() can disagree until a row is
// pressed.
TEST_F(NavTest, AnAreaOutsideTheMenuHighlightsLipstick) {
    model->setMakeupArea("Mascara");
    auto menu = show<SlideNav>();
    EXPECT_EQ(menu->rows()[0]->currentFrame(), 2);
    EXPECT_EQ(model->currentMakeup, "lipstick");
    EXPECT_EQ(model->makeupArea(), "Mascara") << "the area itself is left alone";
}

} // namespace
