#include "app/color/ColorCapture.h"

#include <gtest/gtest.h>

#include "app/color/ScoutingFixture.h"
#include "app/model/StoreNames.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/input/TouchEvent.h"

namespace veluna {
namespace {

struct ColorCaptureTest : test::ScoutingFixture {
    // The drag area of the view: left of the strip, between the top bar and the product bar.
    Rect area{0, 150, 860, 1400};
    std::shared_ptr<ColorCapture> capture = make<ColorCapture>(model, controller, area);
    int captured = 0;
    Subscription sub = capture->on(ColorCapture::CAPTURED, [this] { ++captured; });

    ColorCaptureTest() { stage->addChild(capture); }

    // Ten even steps 33 ms apart, then the lift at 400 ms. The times are given with the events, so
    // the gesture does not depend on how fast the test runs.
    void drag(Point from, Point to) {
        double t = loop.now();
        input.touchDown(1, from.x, from.y, t);
        for (int i = 1; i <= 10; ++i)
            input.touchMove(1, from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10,
                            t + i * 33);
        input.touchUp(1, to.x, to.y, t + 400);
        loop.runFor(10);
    }
};

TEST_F(ColorCaptureTest, TargetStartsAtTheSurfaceCentreSizedToTheSwatch) {
    // The centre of the whole 1080 x 1920 surface, not of the drag area, whose centre would be
    // (430, 850).
    EXPECT_DOUBLE_EQ(capture->content()->x(), 540);
    EXPECT_DOUBLE_EQ(capture->content()->y(), 960);
    const double side = controller.inchesToPixels(model.swatchSize);
    Rect b = capture->content()->getBounds(capture.get());
    // The artwork's pictures carry a pixel of margin on each side.
    EXPECT_NEAR(b.width, side, 3.0);
    EXPECT_NEAR(b.x, 540 - side / 2, 2.0);
}

TEST_F(ColorCaptureTest, DraggingKeepsTheWholeTargetInsideTheArea) {
    const double half = controller.inchesToPixels(model.swatchSize) / 2.0;
    struct Case {
        const char* what;
        Point to;
        Point expected;
    };
    // The target's centre stops half its size inside each edge: across from half to 860 - half,
    // down from 150 + half to 1550 - half.
    const Case cases[] = {
        {"inside", {400, 700}, {400, 700}},
        {"past the top left", {-500, -500}, {area.x + half, area.y + half}},
        {"past the bottom right", {2000, 3000}, {area.right() - half, area.bottom() - half}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one capture, so each drag has to start where the one before left the
        // target.
        Point at{capture->content()->x(), capture->content()->y()};
        drag(at, c.to);
        EXPECT_NEAR(capture->content()->x(), c.expected.x, 0.5);
        EXPECT_NEAR(capture->content()->y(), c.expected.y, 0.5);
        EXPECT_FALSE(capture->dragging());
        // Moving the finger after the lift moves nothing.
        input.touchDown(2, 10, 10, loop.now());
        input.touchMove(2, 300, 300, loop.now() + 30);
        input.touchUp(2, 300, 300, loop.now() + 60);
        EXPECT_NEAR(capture->content()->x(), c.expected.x, 0.5);
    }
}

TEST_F(ColorCaptureTest, DoubleTapCapturesTheMeasuredColour) {
    // A colour other than black, so that reading 0 afterwards proves the capture wrote to the
    // model.
    model.setHex(0x81202C);
    // No camera: the measurement is still the initial black, which is what a capture takes.
    Point at{capture->content()->x(), capture->content()->y()};
    tap(at.x, at.y);
    loop.runFor(100);
    tap(at.x, at.y);
    EXPECT_EQ(captured, 1);
    EXPECT_EQ(model.hex(), 0u);
    EXPECT_EQ(stores.store(StoreNames::DEFAULTS).get(StoreNames::KEY_HEX).toText(), "0");
}

TEST_F(ColorCaptureTest, LiveSwatchShowsExactlyTheMeasurement) {
    ASSERT_TRUE(capture->swatch());
    // A measurement as the camera would give it, announced the same way.
    struct Probe : ColorCapture {
        using ColorCapture::ColorCapture;
        void measured(uint32_t hex) {
            _hex = hex;
            dispatch(UPDATE_SWATCH);
        }
    };
    auto probe = make<Probe>(model, controller, area);
    for (uint32_t c : {0xC08040u, 0x000000u, 0xFFFFFFu}) {
        probe->measured(c);
        const ColorTransform& ct = probe->swatch()->colorTransform();
        EXPECT_DOUBLE_EQ(ct.redMultiplier, 0.0);
        EXPECT_DOUBLE_EQ(ct.redOffset, double(c >> 16 & 0xFF));
        EXPECT_DOUBLE_EQ(ct.greenOffset, double(c >> 8 & 0xFF));
        EXPECT_DOUBLE_EQ(ct.blueOffset, double(c & 0xFF));
        probe->capture();
        EXPECT_EQ(model.hex(), c);
    }
}

TEST_F(ColorCaptureTest, TheReferenceChipStandsOutOnACardOfItsOwnColour) {
    // The chip of a white card, over that card: a white ring round a fill of the card's colour
    // would vanish into it. Along the radius away from the target its edges must show as darker
    // bands, one inside the ring and one outside it, with the card beyond.
    struct Probe : ColorCapture {
        using ColorCapture::ColorCapture;
        void measured(uint32_t hex) { _light.average = hex; }
    };
    constexpr uint32_t CARD = 0xF3F3F2;
    auto probe = make<Probe>(model, controller, area);
    auto card = make<Shape>();
    card->graphics.beginFill(CARD, 1.0);
    card->graphics.drawRect(0, 0, model.screenRect.width, model.screenRect.height);
    card->graphics.endFill();
    stage->removeChild(capture);
    stage->addChild(card);
    stage->addChild(probe);
    probe->measured(CARD);
    probe->toggleReference();
    const auto& chip = probe->referenceChip();
    ASSERT_TRUE(chip->visible);
    BitmapData shown(int(model.screenRect.width), int(model.screenRect.height),
                     Transparency::Opaque);
    Renderer::render(*stage, shown);
    const Rect b = chip->getBounds(stage.get());
    const int y = int(chip->y()), step = chip->x() > probe->content()->x() ? 1 : -1;
    int bands = 0;
    bool inBand = false;
    for (int i = 0; i <= int(b.width / 2) + 6; ++i) {
        const uint32_t p = shown.getPixel32(int(chip->x()) + step * i, y);
        const int top = std::max({int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
        if (top < 225 && !inBand) ++bands;
        inBand = top < 225;
    }
    EXPECT_GE(bands, 2);
    EXPECT_FALSE(inBand);
}

} // namespace
} // namespace veluna
