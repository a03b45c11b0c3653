// The main view: sizes, layers, launch reports, the first screen, the camera screens and the
// cameras they take and let go.

#include "app/view/View.h"
#include "app/color/ColorCapture.h"
#include "app/color/ColorScroller.h"
#include "app/facetracking/ExampleFaceTrackingAndroid.h"
#include "app/help/Help.h"
#include "app/model/ScreenMetrics.h"
#include "app/model/StoreNames.h"
#include "app/nav/BottomNav.h"
#include "app/nav/BottomSubnav.h"
#include "app/nav/SlideNav.h"
#include "app/nav/TopNav.h"
#include "app/photo/Photo.h"
#include "app/prompt/GettingStarted.h"
#include "app/share/Countdown.h"
#include "app/share/LoadingAnim.h"
#include "app/share/Share.h"
#include "app/slider/Slider.h"
#include "app/view/AppFixture.h"
#include "platform/media/Camera.h"

using namespace veluna;
using veluna::test::AppFixture;

namespace {

TEST(ViewSizes, BarHeightAndSwatchUnitFollowTheScreenWidthAndDensity) {
    struct Case {
        double width, dpi, nav, swatch;
    };
    const Case cases[] = {
        {720, 320, 0.3375, 0.421875},
        // A coarse screen is capped at half an inch.
        {720, 100, 0.5, 0.625},
        {1536, 264, 0.5, 0.625},
        {640, 326, 640 / 5.0 / 326 * 0.75, 640 / 5.0 / 326 * 0.75 * 1.25},
    };
    for (const auto& c : cases) {
        double nav = ScreenMetrics::navHeightFor(c.width, c.dpi);
        EXPECT_DOUBLE_EQ(nav, c.nav) << c.width << " @ " << c.dpi;
        EXPECT_DOUBLE_EQ(ScreenMetrics::swatchSizeFor(nav), c.swatch) << c.width << " @ " << c.dpi;
    }
}

// make() can run more than once in a test. It replaces the device, model, controller and view but
// keeps the stores and the recorded reports, so a second call acts as a later launch of the same
// installation.
class ViewTest : public AppFixture {
protected:
    void make(const std::string& device, Cameras cameras = BothCameras) {
        // The fixture's reference goes first, so that it cannot keep the old view alive after
        // boot() has destroyed the model and controller that view was built on.
        view.reset();
        boot(device, cameras);
        // The view is built inside the callback because it needs the stage, which the backend
        // passes in.
        backend->start({[this](Stage& s) {
                            view = std::make_shared<View>(*model, *controller, s);
                            s.addChild(view);
                            return view;
                        },
                        nullptr});
    }
    // Child order is stacking order, so the names run from the bottom layer to the top one.
    std::vector<std::string> layers() const {
        std::vector<std::string> out;
        for (const auto& c : view->children()) out.push_back(c->name);
        return out;
    }
    // The device goes first, then the view, and only then the controller and model in the base
    // class, which the view refers to. The base's own reset of the backend then finds nothing left
    // to do.
    void TearDown() override {
        backend.reset();
        view.reset();
        AppFixture::TearDown();
    }
    // Index "0" is the back camera and "1" the front one. The result is dereferenced unchecked, so
    // ask only for a camera that boot() has registered.
    Camera& camera(const char* index) { return *CameraRegistry::instance().getCamera(index); }

    std::shared_ptr<View> view;
};

TEST_F(ViewTest, WorkedSizesOnA720By1280ScreenAt320Dpi) {
    make("android-720");
    EXPECT_DOUBLE_EQ(model->navHeight, 0.3375);
    EXPECT_DOUBLE_EQ(model->swatchSize, 0.421875);
    // 108 px bars, a 135 px product bar, and the strip between them at the right edge.
    EXPECT_DOUBLE_EQ(view->topNav()->barHeight(), 108);
    EXPECT_DOUBLE_EQ(view->bottomNav()->y(), 1280 - 108);
    EXPECT_DOUBLE_EQ(view->bottomSubnav()->y(), 1280 - 108 - 135);
    // With 108 px bars and a 135 px product bar, the strip is 168.75 px wide, starts at x = 551.25
    // and is 929 px high.
    EXPECT_EQ(view->scrollerRect(), (Rect{720 - 135 * 1.25, 108, 135 * 1.25, 1280 - 216 - 135}));
    // The slider spans 0.9 of the picture area left of the strip, near the product bar.
    const Rect strip = view->scrollerRect();
    // The area left of the strip is 551.25 px wide, so the slider is 496.125 px long and starts at
    // 27.5625, with equal room on both sides.
    EXPECT_NEAR(view->slider()->scaleX() * Slider::ART_WIDTH, 0.9 * strip.x, 1e-9);
    EXPECT_NEAR(view->slider()->x(), 0.05 * strip.x, 1e-9);
    EXPECT_EQ(view->blocker->getBounds(nullptr), (Rect{0, 0, 720, 1280}));
    EXPECT_FALSE(view->blocker->visible);
    // The menu is one inch wide on a widescreen phone, closed.
    EXPECT_DOUBLE_EQ(view->slideNav()->menuWidth(), 320);
    EXPECT_FALSE(view->slideNav()->isOpen());
}

TEST_F(ViewTest, LayersStackInTheirOrderAndCameraScreensGoUnderneath) {
    make("android-720");
    const std::vector<std::string> bars = {"loadingAnim",   "bottomNav", "topNav",   "bottomSubnav",
                                           "colorScroller", "slider",    "slideNav", "blocker"};
    // The bars form a fixed middle block. Camera screens are expected below it and the prompt or
    // help above it, so each call names only what changes. The lists are taken by value because
    // the full stack is built up in the first one.
    auto expect = [&](std::vector<std::string> below, std::vector<std::string> above) {
        below.insert(below.end(), bars.begin(), bars.end());
        below.insert(below.end(), above.begin(), above.end());
        EXPECT_EQ(layers(), below);
    };
    expect({}, {"prompt"});
    view->onSkipPrompt();
    expect({"colorCapture"}, {"help"});
    view->toggleHelp();
    view->loadFaceTracking();
    expect({"video", "faceTracking"}, {});
    view->loadColorCapture();
    // The video surface stays in the stack, hidden, while the capture view is shown.
    expect({"colorCapture", "video"}, {});
    EXPECT_FALSE(view->getChildByName("video")->visible);
    EXPECT_TRUE(view->captureOnScreen());
    EXPECT_FALSE(view->tryOnOnScreen());
}

// Fresh stores make the first make() a first run, with three reports in this order; the first-run
// mark it stores cuts the next launch down to one.
TEST_F(ViewTest, LaunchReportsAndTheFirstRunMark) {
    make("android-720");
    model->guid = "G";
    EXPECT_EQ(actions(),
              (std::vector<std::string>{"First Run", "App Launched", "Operating System"}));
    EXPECT_TRUE(stores->store(StoreNames::SETTINGS).get(StoreNames::KEY_FIRST_RUN).toBool(false));
    // A later launch on the same stores: the launch alone, and the saved brand filter is read.
    stores->store(StoreNames::SETTINGS)
        .set(StoreNames::KEY_LIST, Value::list({Value("Aurelle"), Value("Nocturne")}));
    stores->store(StoreNames::SETTINGS).flush();
    // The reports belong to the fixture and not to the app, so the second launch would otherwise
    // add to the first one's list.
    reports.clear();
    make("android-720");
    EXPECT_EQ(actions(), (std::vector<std::string>{"App Launched"}));
    EXPECT_EQ(model->searchBy, (std::vector<std::string>{"Aurelle", "Nocturne"}));
    // Every brand is followed by a comma, the last one too.
    EXPECT_EQ(model->companyString, "Aurelle,Nocturne,");
}

TEST_F(ViewTest, RestoredShadeAndAreaAreNotWornAtStart) {
    // This boot only serves to create the stores. make() boots again and keeps them, so the view
    // starts on the values written here.
    boot("android-720");
    LocalStore& defaults = stores->store(StoreNames::DEFAULTS);
    defaults.set(StoreNames::KEY_HEX, "c8385c");
    defaults.set(StoreNames::KEY_MAKEUP_SECTION, "Lip Gloss");
    defaults.flush();
    make("android-720");
    EXPECT_EQ(model->hex(), 0xC8385Cu);
    EXPECT_EQ(model->makeupArea(), "Lip Gloss");
    // The stored display name "Lip Gloss" turns into the key "lipgloss" and its asset type.
    // Restoring the choice sets the model and the title but applies no makeup.
    EXPECT_EQ(model->currentMakeup, "lipgloss");
    EXPECT_EQ(model->assetType, AssetType::Lipgloss);
    EXPECT_EQ(view->topNav()->section->text(), "Scout Lip Gloss");
    EXPECT_FALSE(controller->isMakeupApplied());
}

// A stored name that matches no area is passed over, and the model stays on Lipstick and its shade
// 0x81202C.
TEST_F(ViewTest, UnknownStoredAreaChangesNothing) {
    boot("android-720");
    stores->store(StoreNames::DEFAULTS).set(StoreNames::KEY_MAKEUP_SECTION, "Mascara");
    stores->store(StoreNames::DEFAULTS).flush();
    make("android-720");
    EXPECT_EQ(model->makeupArea(), "Lipstick");
    EXPECT_EQ(model->hex(), 0x81202Cu);
}

// The two screens use different cameras, so each switch must stop one and start the other.
// Checking both after a switch shows that neither is left running behind the screen shown.
TEST_F(ViewTest, EachCameraScreenHoldsItsCameraOnlyWhileShownAndAwake) {
    make("android-720");
    view->onSkipPrompt();
    EXPECT_TRUE(camera("0").running()) << "capture screen: back camera";
    EXPECT_FALSE(camera("1").running());
    // The app leaves for the background and comes back (the root's steps for this screen).
    view->colorCapture()->hide();
    EXPECT_FALSE(camera("0").running());
    view->colorCapture()->show();
    EXPECT_TRUE(camera("0").running());

    view->toggleHelp();
    view->loadFaceTracking();
    EXPECT_FALSE(camera("0").running()) << "the capture camera is let go";
    EXPECT_TRUE(camera("1").running()) << "try-on screen: front camera";
    run(500);
    // On the try-on screen the main view itself lets the camera go and takes it back; on the
    // capture screen above, the capture view did so.
    view->hide();
    EXPECT_FALSE(camera("1").running());
    view->show();
    EXPECT_TRUE(camera("1").running());
    run(200);

    view->loadColorCapture();
    EXPECT_FALSE(camera("1").running());
    EXPECT_TRUE(camera("0").running());
}

// Each screen keeps its own camera index: capture starts on "0" and try-on on "1". After one swap
// on each screen they have traded places, which shows that a swap on one leaves the other alone.
TEST_F(ViewTest, OptionsSwapsOnlyTheCameraOfTheScreenShown) {
    make("android-720");
    view->onSkipPrompt();
    view->toggleHelp();
    view->toggleCamera();
    EXPECT_EQ(view->colorCapture()->currentIndex(), "1");
    EXPECT_TRUE(camera("1").running());
    EXPECT_FALSE(camera("0").running());
    view->loadFaceTracking();
    EXPECT_EQ(view->currentCameraIndex(), "1") << "the try-on camera keeps its own index";
    view->toggleCamera();
    EXPECT_EQ(view->currentCameraIndex(), "0");
    EXPECT_EQ(view->colorCapture()->currentIndex(), "1");
    // The back camera is not mirrored on the try-on screen; the front one is.
    auto det = [&] {
        const Matrix& m = view->getChildByName("video")->matrix();
        // The determinant is negative when the matrix flips one axis, whatever the scale or
        // rotation, so its sign alone tells whether the picture is mirrored.
        return m.a * m.d - m.b * m.c;
    };
    EXPECT_GT(det(), 0);
    view->toggleCamera();
    EXPECT_LT(det(), 0);
}

TEST_F(ViewTest, WithoutACameraTheTryOnScreenSaysSoUntilOneIsFound) {
    make("android-720", FrontOnly);
    view->onSkipPrompt();
    view->toggleHelp();
    EXPECT_TRUE(view->colorCapture()->getChildByName("message")->visible);
    EXPECT_FALSE(view->colorCapture()->hasCamera());
    view->loadFaceTracking();
    // The message may not have been created yet, so both a missing node and a hidden one pass.
    EXPECT_FALSE(view->getChildByName("noCamera") && view->getChildByName("noCamera")->visible);
    // Only the front camera "1" is registered here, so the swap to "0" finds none and brings up
    // the message. Swapping back hides it.
    view->toggleCamera();
    auto message = view->getChildByName("noCamera");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->visible) << "no back camera";
    EXPECT_TRUE(view->bottomNav()->btnOptions->mouseEnabled) << "the bars keep working";
    view->toggleCamera();
    EXPECT_FALSE(message->visible);
}

TEST_F(ViewTest, BarsGoOffAndComeBackWithTheSliderOnlyWhenMakeupIsWorn) {
    make("android-720");
    view->toggleUI();
    const std::vector<Node*> bars = {view->bottomNav(), view->topNav(), view->bottomSubnav(),
                                     view->colorScroller(), view->slider()};
    for (Node* n : bars) EXPECT_FALSE(n->visible) << n->name;
    view->toggleUI();
    EXPECT_TRUE(view->bottomNav()->visible);
    EXPECT_TRUE(view->topNav()->visible);
    EXPECT_FALSE(view->slider()->visible) << "nothing applied";
    Value dict = model->makeupValues;
    // Blush is worn while the current area is still Lipstick, so a product worn in another area is
    // enough to bring the slider back with the bars. The second entry, 1.0, is the intensity.
    dict.set("blush", Value::list({Value::list({"c8385c"}), 1.0, 7, ""}));
    model->makeupValues = dict;
    // With an argument the call sets the state instead of flipping it. The bars are already on, so
    // this only decides afresh whether the slider shows.
    view->toggleUI(true);
    EXPECT_TRUE(view->slider()->visible);
}

TEST_F(ViewTest, TheSlideMenuFollowsAreaChangesMadeElsewhere) {
    make("android-720");
    // Only the model is changed, never the menu, so the rows and the title have to follow it by
    // themselves. Frame 2 marks the chosen row and frame 1 the others checked here.
    model->currentMakeup = "bronzer";
    model->setMakeupArea("bronzer");
    const auto& rows = view->slideNav()->rows();
    EXPECT_EQ(rows[5]->currentFrame(), 2);
    EXPECT_EQ(rows[0]->currentFrame(), 1);
    EXPECT_EQ(view->topNav()->section->text(), "Scout Bronzer");
}

} // namespace

namespace {

TEST_F(ViewTest, HelpPicksThePageOfTheScreenShownAndTheTopBarReportsItsClose) {
    make("android-720");
    view->onSkipPrompt();
    ASSERT_TRUE(view->help());
    // Help is already open here, because skipping the prompt opens it on the capture page. The top
    // bar's button stays on frame 2 while help is open and returns to frame 1 when it closes.
    EXPECT_TRUE(view->help()->capture->visible);
    EXPECT_EQ(view->topNav()->btnHelp->currentFrame(), 2);
    reports.clear();
    view->toggleHelp();
    EXPECT_FALSE(view->help());
    EXPECT_EQ(view->topNav()->btnHelp->currentFrame(), 1);
    // The whole list is compared, so closing help must send this one report and nothing else.
    EXPECT_EQ(reports, (std::vector<test::Report>{{"Main", "Select Top Nav Help", "Close"}}));
    view->loadFaceTracking();
    view->toggleHelp();
    ASSERT_TRUE(view->help());
    EXPECT_TRUE(view->help()->faceTracking->visible);
    EXPECT_FALSE(view->help()->capture->visible);
    EXPECT_EQ(view->getChildAt(view->numChildren() - 1).get(), view->help()) << "on top";
}

} // namespace

namespace {

TEST_F(ViewTest, ThePromptAndHelpTakeTheTouchesMeantForTheBarsBelow) {
    make("android-720");
    tap(*view->topNav()->btnHamburger);
    run(300);
    EXPECT_FALSE(view->slideNav()->isOpen()) << "under the prompt";
    view->onSkipPrompt();
    run(50);
    ASSERT_TRUE(view->help());
    // Without a gateway the search that opening the screen starts fails at once and says so;
    // its alert is closed first.
    ASSERT_TRUE(backend->runner().alertPress(1));
    reports.clear();
    tap(*view->bottomNav()->btnOptions);
    EXPECT_EQ(view->colorCapture()->currentIndex(), "0") << "under help";
    run(50);
    EXPECT_FALSE(view->help()) << "the tap closed help instead";
    tap(*view->bottomNav()->btnOptions);
    EXPECT_EQ(view->colorCapture()->currentIndex(), "1");
}

} // namespace

TEST_F(ViewTest, TheShareButtonFollowsTheBarTableAndThePhotoNeedsNoFace) {
    make("android-720");
    BottomNav& bar = *view->bottomNav();
    EXPECT_TRUE(bar.btnShare->mouseEnabled) << "before any camera screen";
    view->onSkipPrompt();
    EXPECT_FALSE(bar.btnShare->mouseEnabled) << "the capture screen";
    view->loadShare();
    EXPECT_FALSE(view->countdown()) << "no photo of the capture screen";
    view->loadFaceTracking();
    EXPECT_FALSE(view->hasTracked());
    EXPECT_TRUE(bar.btnShare->mouseEnabled) << "the try-on screen, before any face";
    EXPECT_NEAR(bar.btnShare->alpha(), 1.0, 1e-9);
    view->loadShare();
    ASSERT_TRUE(view->countdown()) << "the photo is taken without a face";
    run(3500);
    ASSERT_TRUE(view->share());
    ASSERT_TRUE(model->shareBitmap());
    EXPECT_EQ(model->shareBitmap()->width(), 360);
}

TEST_F(ViewTest, ThePhotoTakesTheLogoOnceAndTheBarsComeBackWithTheShareScreenClosed) {
    make("android-720");
    view->onSkipPrompt();
    view->loadFaceTracking();
    run(3000);
    ASSERT_TRUE(view->hasTracked());
    // The slide menu is opened first, so the photo is also started with the menu out.
    view->slideNav()->show();
    run(500);
    view->loadShare();
    ASSERT_TRUE(view->countdown());
    EXPECT_FALSE(view->bottomNav()->visible);
    // Long enough for the countdown to finish, the picture to be taken and the share screen to
    // open.
    run(3500);
    EXPECT_FALSE(view->countdown());
    ASSERT_TRUE(view->share());
    ASSERT_TRUE(model->shareBitmap());
    // Half the 720 by 1280 screen in each direction.
    EXPECT_EQ(model->shareBitmap()->width(), 360);
    EXPECT_EQ(model->shareBitmap()->height(), 640);
    // This reference is used again after the second photo, so the try-on screen and its photo
    // object must stay the same ones throughout.
    Node& logo = *view->faceTracking()->photo()->logo;
    EXPECT_FALSE(logo.visible);
    const double placed = logo.y();
    EXPECT_EQ(placed, view->cameraWidth()) << "equal scales: the camera width";
    EXPECT_NEAR(logo.width(), view->cameraHeight() / 3.0, 1e-6);
    EXPECT_TRUE(view->loadingAnim()->visible);
    view->share()->unload();
    EXPECT_FALSE(view->share());
    EXPECT_TRUE(view->bottomNav()->visible);
    EXPECT_FALSE(view->loadingAnim()->visible);
    // A second photo keeps the logo where the first one put it.
    view->loadShare();
    run(3500);
    ASSERT_TRUE(view->share());
    EXPECT_EQ(logo.y(), placed);
}

TEST_F(ViewTest, AnAreaChangePlacesTheSliderAtThatProductsIntensity) {
    make("android-720");
    view->onSkipPrompt();
    view->loadFaceTracking();
    Value dict = model->makeupValues;
    dict.set("blush", Value::list({Value::list({"c8385c"}), 0.8, 7, ""}));
    model->makeupValues = dict;
    model->setMakeupArea("blush");
    EXPECT_TRUE(view->slider()->visible);
    // The dragger runs from -100 at intensity 0 to 200 at intensity 1, so 0.8 puts it at 0.8 * 300
    // - 100 = 140.
    EXPECT_NEAR(view->slider()->draggerX(), 0.8 * 300 - 100, 1e-9);
    model->setMakeupArea("bronzer");
    // After an area change only that area counts: blush is still worn, yet the slider goes away
    // because bronzer has no entry.
    EXPECT_FALSE(view->slider()->visible) << "nothing worn in that area";
}
