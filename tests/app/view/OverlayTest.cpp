// The getting-started prompt and the help overlay on their own.

#include <filesystem>

#include "app/help/Help.h"
#include "app/model/StoreNames.h"
#include "app/prompt/GettingStarted.h"
#include "app/view/AppFixture.h"
#include "platform/input/TouchEvent.h"

using namespace veluna;
using veluna::test::AppFixture;

namespace {

// Puts a prompt or help node straight on the stage of a headless device, without building the main
// view, and drives it with taps and its own events. prepare() must come before show(), because the
// overlays are built from the model and controller that it makes and from the two sizes it sets
// there. Shown nodes stay in a list, and TearDown takes them off the stage while the device, model
// and controller they were built with still exist.
class OverlayTest : public AppFixture {
protected:
    // These are the sizes the main view works out for 720 px at 320 DPI, where they come to 108 px
    // and 135 px. The other devices get the same inch values, so only their pixel sizes differ.
    void prepare(const std::string& device) {
        boot(device);
        model->navHeight = 0.3375;
        model->swatchSize = 0.421875;
    }
    template <class T, class... Args> std::shared_ptr<T> show(Args&&... args) {
        auto node = std::make_shared<T>(std::forward<Args>(args)...);
        stage().addChild(node);
        shown.push_back(node);
        return node;
    }
    void TearDown() override {
        for (auto& n : shown) n->removeFromParent();
        shown.clear();
        AppFixture::TearDown();
    }
    // A test that boots again inside a loop has to empty this list itself first, or an old overlay
    // would outlive its model and controller.
    std::vector<std::shared_ptr<Node>> shown;
};

// Each case boots another device, because the card's margin depends on the density and on the room
// beside the panel.
TEST_F(OverlayTest, PromptLaysOutItsCardAndButtonsAroundThePanel) {
    struct Case {
        const char* device;
        int panel; // panel width
        double margin;
    };
    const Case cases[] = {
        {"android-720", 540, 48}, // 0.15 in at 320 DPI
        {"iphone5", 480, 41},     // the smaller margin: 0.125 in at 326 DPI
        {"ipad-retina", 800, 40}, // the panel's full 800 px
    };
    // The artwork's own box, as laid out (the ink inside it keeps its margins).
    auto box = [](const MovieClip& m) {
        return Rect{m.x(), m.y(), m.artworkWidth() * m.scaleX(), m.artworkHeight() * m.scaleY()};
    };
    for (const auto& c : cases) {
        prepare(c.device);
        auto prompt = show<GettingStarted>("landing", *model, *controller);
        double W = model->screenRect.width, H = model->screenRect.height;
        // The panel plus a margin on both sides: 540 + 2 * 48 = 636 px on android-720, 562 on
        // iphone5 and 880 on ipad-retina.
        double card = c.panel + 2 * c.margin;
        Rect tips = box(*prompt->tips);
        EXPECT_NEAR(tips.width, card, 1) << c.device;
        EXPECT_NEAR(tips.x + tips.width / 2, W / 2, 1) << c.device;
        Rect hide = box(*prompt->btnHide);
        Rect skip = box(*prompt->btnSkip);
        EXPECT_NEAR(hide.width, 0.75 * card, 1) << c.device;
        EXPECT_NEAR(hide.x, (W - c.panel) / 2 - c.margin, 1) << c.device;
        // The top edge is two button heights above the screen's bottom, which leaves one button
        // height free underneath.
        EXPECT_NEAR(hide.y, H - 2 * hide.height, 1) << c.device;
        EXPECT_NEAR(skip.width, 0.25 * card, 1) << c.device;
        EXPECT_NEAR(skip.height, hide.height, 1) << c.device;
        // The two buttons share the card's width 3 to 1, and skip is pushed 5 px past the card's
        // right edge. On android-720, hide runs from 42 to 519 and skip from 524 to 683, a gap of
        // 5 px.
        EXPECT_NEAR(skip.right(), (W + c.panel) / 2 + c.margin + 5, 1) << c.device;
        EXPECT_NEAR(skip.y, hide.y, 1e-9) << c.device;
        EXPECT_TRUE(tips.intersection(hide).isEmpty()) << c.device << ": the card clears them";
        prompt->removeFromParent();
        shown.clear();
    }
}

// The stores survive the second boot, so the skip case starts with the "selected" that the hide
// case stored. That is why only the first pass can check the first-run value.
TEST_F(OverlayTest, PromptButtonsStoreTheChoiceReportAndSkip) {
    struct Case {
        const char* button;
        const char* stored;
        const char* action;
    };
    const Case cases[] = {
        {"btnHide", "selected", "Select Prompt Toggle"},
        {"btnSkip", "unselected", "Select Prompt Skip"},
    };
    bool first = true;
    for (const auto& c : cases) {
        prepare("android-720");
        auto prompt = show<GettingStarted>("landing", *model, *controller);
        if (first) {
            EXPECT_EQ(stores->store(StoreNames::PROMPT).get("prompt").toText(), "unselected")
                << "first run";
        }
        first = false;
        int skips = 0;
        auto sub = prompt->on(GettingStarted::SKIP, [&] { ++skips; });
        // Drops what was recorded before the tap, so that the count of one below belongs to the
        // button alone.
        reports.clear();
        tap(*prompt->getChildByName(c.button));
        EXPECT_EQ(skips, 1) << c.button;
        EXPECT_EQ(stores->store(StoreNames::PROMPT).get("prompt").toText(), c.stored);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], (test::Report{"Prompt", c.action, "-1"}));
        prompt->removeFromParent();
        shown.clear();
    }
}

TEST_F(OverlayTest, APromptWithoutItsLaunchPictureStillWorks) {
    prepare("android-720");
    test::TempDir empty;
    // boot() sets this static path, so the empty folder has to be set after prepare() and before
    // the prompt is built. The next boot puts the packaged path back.
    Loader::packageRoot = empty.path();
    auto prompt = show<GettingStarted>("landing", *model, *controller);
    run(200);
    EXPECT_FALSE(prompt->bg->loaded());
    int skips = 0;
    auto sub = prompt->on(GettingStarted::SKIP, [&] { ++skips; });
    tap(*prompt->btnSkip);
    EXPECT_EQ(skips, 1);
}

// 1024 / 768 is about 1.33, inside the 1.25 to 1.35 band for which boot() clears isWidescreen, so
// the 4:3 picture is expected, and at full screen size.
TEST_F(OverlayTest, APromptShowsTheLaunchPictureOfTheScreenShape) {
    prepare("ipad2");
    EXPECT_NE(GettingStarted::launchPicture(*model).find("gettingStarted/4_3.jpg"),
              std::string::npos);
    auto prompt = show<GettingStarted>("landing", *model, *controller);
    run(300);
    ASSERT_TRUE(prompt->bg->loaded());
    Rect b = prompt->bg->getBounds(nullptr);
    EXPECT_NEAR(b.width, 768, 1);
    EXPECT_NEAR(b.height, 1024, 1);
}

TEST_F(OverlayTest, HelpShowsOneSetAndClosesOnAnyTap) {
    prepare("android-720");
    auto help = show<Help>(*model, *controller, Help::Anchors{});
    // Neither set shows until load() names one.
    EXPECT_FALSE(help->capture->visible);
    EXPECT_FALSE(help->faceTracking->visible);
    help->load("faceTracking");
    EXPECT_TRUE(help->faceTracking->visible);
    EXPECT_FALSE(help->capture->visible);
    // Nothing applied: neither the slider nor the product is explained.
    EXPECT_FALSE(help->faceTracking->getChildByName("slider")->visible);
    EXPECT_FALSE(help->faceTracking->getChildByName("product")->visible);
    // The callouts take the scale that makes `cosmetics` one swatch size (135 px) high.
    auto cosmetics =
        std::dynamic_pointer_cast<MovieClip>(help->faceTracking->getChildByName("cosmetics"));
    ASSERT_TRUE(cosmetics);
    EXPECT_NEAR(cosmetics->artworkHeight() * cosmetics->scaleY(), 135, 1e-6);
    EXPECT_DOUBLE_EQ(cosmetics->x(), 54);
    int closes = 0;
    auto sub = help->on(Help::CLOSE, [&] { ++closes; });
    // A point in the bottom left corner, to show that the tap need not hit a callout or a button.
    backend->runner().tapAt(10, 1270);
    EXPECT_EQ(closes, 1);
}

TEST_F(OverlayTest, HelpOnTheCaptureScreenCentresTheTargetAndPressesTheLoupe) {
    prepare("android-720");
    int centred = 0;
    Help::Anchors anchors;
    // The callback is set before Help is built with the anchors; load("capture") is expected to
    // call it exactly once.
    anchors.centreTarget = [&] { ++centred; };
    auto help = show<Help>(*model, *controller, anchors);
    help->load("capture");
    EXPECT_EQ(centred, 1);
    auto loupe = std::dynamic_pointer_cast<MovieClip>(help->capture->getChildByName("loupe"));
    ASSERT_TRUE(loupe);
    EXPECT_EQ(loupe->currentFrame(), 2);
    // The middle of the 720 by 1280 screen.
    EXPECT_DOUBLE_EQ(loupe->x(), 360);
    EXPECT_DOUBLE_EQ(loupe->y(), 640);
}

} // namespace
