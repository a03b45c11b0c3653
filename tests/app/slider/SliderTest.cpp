// The intensity slider: the position-to-intensity rule, the layout on both device classes,
// setDraggerX, and dragging with the intensity written on every display tick.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "app/favorites/ScreenRig.h"
#include "app/slider/Slider.h"
#include "platform/display/Bitmap.h"

using namespace veluna;

namespace {

// The strip's rectangle as the main view makes it.
Rect stripRect(const veluna::test::ScreenRig& rig) {
    // The strip is 1.25 swatches wide and lies against the right edge. It starts one bar height
    // from the top and ends one bar height plus one swatch above the bottom.
    const double s = rig.controller.inchesToPixels(rig.model.swatchSize);
    const double navH = rig.controller.inchesToPixels(rig.model.navHeight);
    const double w = rig.profile.width, h = rig.profile.height;
    return {w - s * 1.25, navH, s * 1.25, h - navH - navH - s};
}

struct SliderTest : ::testing::Test, veluna::test::ScreenRig {
    std::shared_ptr<Slider> slider;
    void SetUp() override {
        model.currentMakeup = "lipstick";
        slider = make<Slider>(model, controller, stripRect(*this));
        stage->addChild(slider);
    }
    double intensity() const {
        return model.makeupValues["lipstick"][Model::MAKEUP_INTENSITY].toReal(-1);
    }
    void setIntensity(double v) {
        // Although entry is a separate Value, the write reaches the list in the model; the
        // dragging test reads back the 0.5 it sets this way.
        Value entry = model.makeupValues["lipstick"];
        entry.mutableList()[Model::MAKEUP_INTENSITY] = v;
    }
    // The knob's own origin in stage coordinates, which is where the pointer has to press.
    Point knob() const { return slider->dragger()->localToGlobal({0, 0}); }
};

// The intensity is (x + 100) / 300 and the report is 1.5 times that: x = 10 gives 110 / 300 and
// "0.55", x = 290 gives 1.3 and "1.95". positionFor goes the other way, 1.0 * 300 - 100 = 200.
TEST(SliderRule, PositionGivesIntensityAndReportValue) {
    struct Case {
        double x, intensity;
        const char* report;
    };
    const Case cases[] = {{10, 110.0 / 300, "0.55"}, {200, 1.0, "1.5"}, {290, 1.3, "1.95"}};
    for (const Case& c : cases) {
        EXPECT_NEAR(Slider::intensityFor(c.x), c.intensity, 1e-12) << c.x;
        EXPECT_EQ(Slider::reportValue(c.x), c.report) << c.x;
    }
    EXPECT_NEAR(Slider::positionFor(1.0), 200, 1e-12);
}

TEST(SliderLayout, FollowsTheDeviceClass) {
    for (const char* profile : {"android-720", "ipad2", "iphone4"}) {
        veluna::test::ScreenRig rig(profile);
        const Rect r = stripRect(rig);
        Slider slider(rig.model, rig.controller, r);
        double w, h;
        if (rig.model.isWidescreen) {
            // The slider takes nine tenths of the space left of the strip, and the side margin is
            // used again in placing it above the bottom. With 1000 to the left, it is 900 wide
            // with margins of 50.
            w = 0.9 * r.x;
            h = w * Slider::ART_HEIGHT / Slider::ART_WIDTH;
            const double x = (r.x - w) / 2;
            EXPECT_NEAR(slider.x(), x, 1e-9) << profile;
            EXPECT_NEAR(slider.y(), r.y + r.height - h / 4 - x, 1e-9) << profile;
        } else {
            // Here the height is fixed at half an inch and the width follows from the proportions
            // of the art.
            h = rig.controller.inchesToPixels(0.5);
            w = h * Slider::ART_WIDTH / Slider::ART_HEIGHT;
            EXPECT_NEAR(slider.x(), (r.x - w) / 2, 1e-9) << profile;
            EXPECT_NEAR(slider.y(), r.y + r.height - h / 1.5, 1e-9) << profile;
        }
        EXPECT_NEAR(slider.scaleX() * Slider::ART_WIDTH, w, 1e-9) << profile;
        EXPECT_EQ(slider.scaleX(), slider.scaleY()) << profile;
    }
}

TEST_F(SliderTest, SetDraggerXPlacesTheKnobAndTheFilledPart) {
    // Hidden first, so the last check proves that setDraggerX shows the slider.
    slider->visible = false;
    struct Case {
        double given, shown;
    };
    // Positions are held between 10 and 290. NaN, which no comparison would clamp, becomes 200,
    // the place of intensity 1.
    const Case cases[] = {{200, 200}, {10, 10}, {290, 290}, {500, 290}, {-40, 10}, {NAN, 200}};
    for (const Case& c : cases) {
        slider->setDraggerX(c.given);
        EXPECT_EQ(slider->draggerX(), c.shown) << c.given;
        EXPECT_EQ(slider->dragger()->y(), Slider::KNOB_Y);
        EXPECT_NEAR(slider->masker()->scaleX(), c.shown / 150, 1e-12) << c.given;
    }
    EXPECT_TRUE(slider->visible);
}

TEST_F(SliderTest, TheKnobIsCachedAtTheShownSize) {
    auto knob = std::dynamic_pointer_cast<Bitmap>(slider->dragger()->getChildByName("knob"));
    ASSERT_TRUE(knob);
    // The knob is 60 units wide in the art, so at a scale of 1.5 the bitmap has 90 pixels; a
    // fraction is rounded up so that nothing is cut off.
    EXPECT_EQ(knob->bitmapData()->width(), int(std::ceil(60 * slider->artScale())));
    EXPECT_FALSE(slider->dragger()->getChildByName("dragger")->visible);
    // Something is drawn at the knob's centre.
    const auto& data = *knob->bitmapData();
    // The top eight bits of the pixel are its alpha, so a value above 0 means it is not fully
    // transparent.
    EXPECT_GT(data.getPixel32(data.width() / 2, data.height() / 2) >> 24, 0u);
}

TEST_F(SliderTest, DraggingWritesTheIntensityOnEveryTick) {
    slider->setDraggerX(200);
    ASSERT_NEAR(intensity(), 1.0, 1e-12);
    const Point start = knob();
    down(start.x, start.y);
    EXPECT_TRUE(slider->dragging());
    // Positions are in art units and the pointer moves in pixels, hence the factor. Ninety units
    // take the knob from 200 to 290.
    move(start.x + 90 * slider->artScale(), start.y);
    // The intensity is written on the display tick, so time has to pass before it can be checked.
    loop.runFor(100);
    EXPECT_NEAR(slider->draggerX(), 290, 1e-6);
    EXPECT_NEAR(intensity(), 1.3, 1e-9);
    EXPECT_NEAR(slider->masker()->scaleX(), 290.0 / 150, 1e-9);

    // Held still, the same intensity is written again at the next tick.
    setIntensity(0.5);
    loop.runFor(100);
    EXPECT_NEAR(intensity(), 1.3, 1e-9);

    // Pushed past the end, the knob stays at 290.
    move(start.x + 400 * slider->artScale(), start.y);
    // Without the limit, 400 units from 200 would put the knob at 600.
    EXPECT_NEAR(slider->draggerX(), 290, 1e-6);

    up(start.x + 400 * slider->artScale(), start.y);
    EXPECT_FALSE(slider->dragging());
    // After the lift no tick may write any more, so the 0.5 set here has to survive.
    setIntensity(0.5);
    loop.runFor(100);
    EXPECT_NEAR(intensity(), 0.5, 1e-12);
}

TEST_F(SliderTest, LeavingTheKnobReportsAndALiftAnywhereEndsTheDrag) {
    slider->setDraggerX(10);
    const Point start = knob();
    down(start.x, start.y);
    // Straight up, off the knob: the drag keeps the knob on its track.
    move(start.x, start.y - 200);
    ASSERT_FALSE(tracked.empty());
    // The reported value belongs to the knob's place: (10 + 100) / 300 * 1.5 = 0.55.
    EXPECT_EQ(tracked.back(), "Main|Slider Makeup Value|-1|0.55");
    EXPECT_TRUE(slider->dragging());
    up(start.x, start.y - 200);
    EXPECT_FALSE(slider->dragging());
}

// The knob is held down for several ticks with "hair" selected, and the per-tick write must not
// create an entry under that name.
TEST_F(SliderTest, AnEntryOtherThanAMakeupEntryIsLeftAlone) {
    model.currentMakeup = "hair";
    const Point start = knob();
    down(start.x, start.y);
    loop.runFor(100);
    up(start.x, start.y);
    EXPECT_FALSE(model.makeupValues.has("hair"));
}

} // namespace
