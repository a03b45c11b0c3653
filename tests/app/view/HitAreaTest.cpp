// Touch targets: every control a finger taps takes touches over at least 7 x 7 mm of the screen
// on every device profile, and a tap on a control's middle reaches that control (a neighbour's
// enlarged area does not steal it). The extent is probed the way a finger meets it: along the
// row and the column through the control's middle, as far as touches still reach the control.
// The measured table is printed.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/color/ColorScroller.h"
#include "app/color/ColorSwatch.h"
#include "app/favorites/Favorites.h"
#include "app/featured/Featured.h"
#include "app/nav/BottomNav.h"
#include "app/nav/BottomSubnav.h"
#include "app/nav/SlideNav.h"
#include "app/nav/TopNav.h"
#include "app/prompt/GettingStarted.h"
#include "app/share/Share.h"
#include "app/slider/Slider.h"
#include "app/types/ShadeRecord.h"
#include "app/view/AppFixture.h"
#include "app/view/View.h"
#include "platform/device/Device.h"
#include "platform/input/TouchEvent.h"

using namespace veluna;
using veluna::test::AppFixture;

namespace {

constexpr double MIN_MM = 7.0;

class HitAreas : public AppFixture {
protected:
    void make(const std::string& device) {
        view.reset();
        boot(device);
        backend->start({[this](Stage& s) {
                            view = std::make_shared<View>(*model, *controller, s);
                            s.addChild(view);
                            return view;
                        },
                        nullptr});
        run(100);
    }
    void TearDown() override {
        backend.reset();
        view.reset();
        AppFixture::TearDown();
    }

    struct Extent {
        double width = 0, height = 0; // millimetres
        bool centreHits = false;
    };
    // How far touches reach `control` along the row and the column through its middle.
    Extent measure(Node& control) {
        Stage& s = stage();
        const Rect b = control.getBounds(nullptr);
        const double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
        auto reaches = [&](double x, double y) {
            for (Node* n = s.hitTarget({x, y}); n; n = n->parent())
                if (n == &control) return true;
            return false;
        };
        const double W = double(s.stageWidth()), H = double(s.stageHeight());
        auto run = [&](double dx, double dy) {
            double n = 0;
            for (double x = cx + dx, y = cy + dy; x >= 0 && y >= 0 && x < W && y < H;
                 x += dx, y += dy) {
                if (!reaches(x, y)) break;
                ++n;
            }
            return n;
        };
        const double mmPerPixel = 25.4 / Device::instance().dpi();
        Extent e;
        e.centreHits = reaches(cx, cy);
        if (!e.centreHits) return e;
        e.width = (1 + run(-1, 0) + run(1, 0)) * mmPerPixel;
        e.height = (1 + run(0, -1) + run(0, 1)) * mmPerPixel;
        return e;
    }
    void check(const std::string& device, const std::string& name, Node* control) {
        ASSERT_TRUE(control) << name;
        const Extent e = measure(*control);
        std::printf("hit %-12s %-34s %5.1f x %5.1f mm%s\n", device.c_str(), name.c_str(), e.width,
                    e.height, e.centreHits ? "" : "  (its middle goes elsewhere)");
        EXPECT_TRUE(e.centreHits) << device << " " << name << ": a neighbour takes its middle";
        EXPECT_GE(e.width, MIN_MM) << device << " " << name;
        EXPECT_GE(e.height, MIN_MM) << device << " " << name;
    }
    Node* find(Node& root, const std::string& name) { return root.findByName(name).get(); }

    std::shared_ptr<View> view;
};

TEST_F(HitAreas, EveryControlTakesSevenMillimetresEachWay) {
    for (const std::string device : {"android-720", "iphone4", "ipad-retina"}) {
        SCOPED_TRACE(device);
        make(device);
        // The getting-started prompt.
        ASSERT_TRUE(view->prompt());
        check(device, "prompt/btnHide", view->prompt()->btnHide.get());
        check(device, "prompt/btnSkip", view->prompt()->btnSkip.get());

        // The capture screen, its help closed and save on.
        view->onSkipPrompt();
        run(50);
        if (view->help()) view->toggleHelp();
        BottomSubnav& bar = *view->bottomSubnav();
        bar.enableCaptureButton(*bar.btnSave());
        check(device, "topNav/btnHamburger", view->topNav()->btnHamburger.get());
        check(device, "topNav/btnHelp", view->topNav()->btnHelp.get());
        check(device, "productBar/btnStart", bar.btnStart().get());
        check(device, "productBar/btnSave", bar.btnSave().get());

        // The try-on screen with a product shown and its buy link on.
        view->loadFaceTracking();
        run(50);
        bar.faceTracking()->visible = true;
        bar.productBuy()->mouseEnabled = true;
        // The knob where a shade at full strength puts it.
        view->slider()->setDraggerX(Slider::positionFor(1.0));
        BottomNav& nav = *view->bottomNav();
        nav.enableFavoriteButton();
        check(device, "bottomNav/btnScout", nav.btnScout.get());
        check(device, "bottomNav/btnFavorite", nav.btnFavorite.get());
        check(device, "bottomNav/btnShare", nav.btnShare.get());
        check(device, "bottomNav/btnClear", nav.btnClear.get());
        check(device, "bottomNav/btnOptions", nav.btnOptions.get());
        check(device, "productBar/productBuy", bar.productBuy().get());
        check(device, "productBar/productFavorite", bar.productFavorite().get());
        check(device, "slider/knob", find(*view->slider(), "dragger"));
        // The strip with two shades.
        std::vector<Value> shades;
        for (int id : {101, 102}) {
            auto record = ShadeRecord::sanitize(
                Value::list({Value("81202C"), Value("Velvet"), Value("Rose"), Value("Maison"),
                             Value(id), Value(7000 + id), Value("matte"), Value(""),
                             Value("https://shop.example/"), Value("NULL"), Value("NULL")}));
            ASSERT_TRUE(record);
            shades.push_back(*record);
        }
        view->colorScroller()->onSorted(shades);
        run(50);
        ASSERT_EQ(view->colorScroller()->swatches().size(), 2u);
        check(device, "strip/swatch", view->colorScroller()->swatches()[1].get());

        // The slide menu and its brand panel.
        SlideNav& menu = *view->slideNav();
        menu.show();
        run(500);
        check(device, "menu/btnSwipe (handle)", menu.btnSwipe.get());
        check(device, "menu/btnFeatured", menu.btnFeatured.get());
        check(device, "menu/btnBrands", menu.btnBrands.get());
        for (const char* row : {"LipGloss", "Eyeshadow", "Blush", "Foundation"})
            check(device, std::string("menu/") + row, find(menu, row));
        model->brands = {"Amarelle", "Brisova", "Calyxa", "Dunmere"};
        menu.btnBrands->dispatch(TouchEvent::TOUCH_DOWN);
        run(500);
        check(device, "menu/brands/brand1 (row)", find(menu, "brand1"));
        // The chosen one of the two ignores touches: each is measured while the other is chosen.
        check(device, "menu/brands/btnAll", menu.btnAll.get());
        menu.btnAll->dispatch(TouchEvent::TOUCH_DOWN);
        check(device, "menu/brands/btnNone", menu.btnNone.get());
        menu.forceHideAll();
        run(500);

        // The featured landing.
        view->loadFeaturedPanels();
        run(100);
        ASSERT_TRUE(view->featured());
        check(device, "landing/btnSkip (close)", view->featured()->btnSkip.get());
        view->featured()->btnCapture->mouseEnabled = true;
        check(device, "landing/btnCapture (scout)", view->featured()->btnCapture.get());
        view->unloadLanding();
        run(50);

        // The favourites panel.
        view->toggleFavorites();
        run(300);
        ASSERT_TRUE(view->favorites());
        check(device, "favorites/btnSave", view->favorites()->btnSave().get());
        view->toggleFavorites();
        run(50);

        // The share screen.
        view->loadShare();
        run(3500);
        EXPECT_TRUE(view->share());
        if (view->share()) {
            check(device, "share/btnCompose", view->share()->btnCompose().get());
            check(device, "share/btnClose", view->share()->btnClose().get());
        }
    }
}

} // namespace
