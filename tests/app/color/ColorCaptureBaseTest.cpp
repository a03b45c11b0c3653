#include "app/color/ColorCaptureBase.h"

#include <cmath>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/color/ColorCapture.h"
#include "app/color/ScoutingFixture.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Renderer.h"

namespace veluna {
namespace {

// Four different colours, so a sample taken in the wrong quadrant, through a wrong turn or a
// missed mirroring, cannot match by chance.
constexpr uint32_t TL = 0xC08040, TR = 0x4080C0, BL = 0x40C080, BR = 0x804080;

// An upright 720 x 1280 picture of four flat quadrants (or one colour), written as PNG.
std::string writePicture(const std::string& dir, const std::string& name, uint32_t tl, uint32_t tr,
                         uint32_t bl, uint32_t br) {
    BitmapData picture(720, 1280, Transparency::Opaque, 0xFF000000);
    picture.fillRect({0, 0, 360, 640}, 0xFF000000 | tl);
    picture.fillRect({360, 0, 360, 640}, 0xFF000000 | tr);
    picture.fillRect({0, 640, 360, 640}, 0xFF000000 | bl);
    picture.fillRect({360, 640, 360, 640}, 0xFF000000 | br);
    std::vector<uint8_t> png = ImageCodec::encodePng(picture).value();
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

TEST(ColorCaptureBaseGeometry, SurfaceKeepsTheCameraAspectCentred) {
    struct Case {
        double w, h;
        int camW, camH;
        Rect expected;
    };
    // The camera's sides are swapped, since its landscape frame is shown upright. The surface is
    // centred across and starts at the top: 1152 wide on a 1440 screen gives x = (1440 - 1152) / 2
    // = 144, and 720 wide on a 640 screen gives -40, overhanging both sides.
    const Case cases[] = {
        {1080, 1920, 1280, 720, {0, 0, 1080, 1920}},   {640, 1136, 1280, 720, {-40, 0, 720, 1280}},
        {1440, 2560, 1280, 720, {144, 0, 1152, 2048}}, {768, 1024, 640, 480, {0, 0, 768, 1024}},
        {720, 1280, 1280, 720, {0, 0, 720, 1280}},     {1536, 2048, 640, 480, {0, 0, 1536, 2048}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
        Rect r = ColorCaptureBase::surfaceRect(c.w, c.h, c.camW, c.camH);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x);
        EXPECT_DOUBLE_EQ(r.y, c.expected.y);
        EXPECT_DOUBLE_EQ(r.width, c.expected.width);
        EXPECT_DOUBLE_EQ(r.height, c.expected.height);
    }
}

TEST(ColorCaptureBaseGeometry, BoxLiesUnderTheTargetForEveryCameraSetUp) {
    const Rect surface{0, 0, 1080, 1920}, camera{0, 0, 720, 1280};
    struct SetUp {
        const char* what;
        double rotation;
        bool mirrored;
        int sdk;
        const char* index;
    };
    const SetUp setUps[] = {
        {"back", 90, false, 23, "0"},
        {"front, sensor turned like the back one", 90, true, 120, "1"},
        {"front, sensor turned the other way", -90, true, 23, "1"},
    };
    const Point points[] = {{540, 960}, {100, 200}, {1000, 1800}, {333, 1500}};
    for (const SetUp& s : setUps) {
        SCOPED_TRACE(s.what);
        Matrix m = ColorCaptureBase::videoToScreen(surface, camera, s.rotation, s.mirrored);
        // A quarter turn moves the scale out of the matrix's a and d into b and c, so b holds 1080
        // / 720 = 1.5, and its sign follows the direction of the turn.
        EXPECT_DOUBLE_EQ(std::fabs(m.b), 1.5);
        EXPECT_EQ(m.b < 0, s.rotation < 0);
        for (const Point& p : points) {
            // Mapping the screen point back through the inverse gives the camera pixel under it.
            // The box is 30 pixels wide, so its corner plus 15 must land on that pixel; one pixel
            // of slack allows for whole-number corners.
            Point frame = m.inverted().transformPoint(p);
            Point box = ColorCaptureBase::boxOrigin(p, m, 1280, 720, s.sdk, s.index);
            EXPECT_NEAR(box.x + 15, frame.x, 1.0) << p.x << "," << p.y;
            EXPECT_NEAR(box.y + 15, frame.y, 1.0) << p.x << "," << p.y;
        }
    }
}

TEST(ColorCaptureBaseGeometry, BoxAveragesCutTowardZeroAndDarkensOffTheFrame) {
    VideoFrame frame;
    frame.allocate(64, 48);
    // Left half black, right half white.
    frame.picture->fillRect({32, 0, 32, 48}, 0xFFFFFFFF);
    struct Case {
        const char* what;
        int left, top;
        uint32_t expected;
    };
    const Case cases[] = {
        {"half black, half white", 17, 5, 0x7F7F7F},
        {"all white", 33, 5, 0xFFFFFF},
        {"half beyond the right edge", 49, 5, 0x7F7F7F},
        {"beyond the bottom edge: the frame seen as 64 x 40", 33, 25, 0x7F7F7F},
        {"wholly outside", 100, 100, 0x000000},
        {"above and left of the frame", -30, -30, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int camH = std::string(c.what).find("64 x 40") != std::string::npos ? 40 : 48;
        EXPECT_EQ(ColorCaptureBase::measureBox(frame, c.left, c.top, 64, camH), c.expected);
    }
    VideoFrame broken = frame;
    broken.picture = BitmapData::create(2, 2, Transparency::Opaque);
    EXPECT_EQ(ColorCaptureBase::measureBox(broken, 0, 0, 64, 48), 0u);
}

// The whole surface on a stage: a still picture as the camera, one measurement per frame.
struct CaptureRig : test::ScoutingRig {
    explicit CaptureRig(const std::string& profileName, int sdk = 0)
        : test::ScoutingRig(profileName) {
        if (sdk > 0) {
            CameraRegistry::instance().setSdkLevel(sdk);
            model.OS_SDK_Version = sdk;
        }
        std::string quads = writePicture(dir.path(), "quads.png", TL, TR, BL, BR);
        CameraRegistry::instance().setSource("0", quads);
        CameraRegistry::instance().setSource("1", quads);
        const Rect& s = model.screenRect;
        capture = make<ColorCapture>(model, controller, Rect{0, 0, s.width, s.height});
        capture->content()->setAlpha(0); // a wide drag area and an invisible target
        stage->addChild(capture);
        loop.runFor(100);
    }
    // The measurement with the target at `p`, and the colour the screen shows there.
    std::pair<uint32_t, uint32_t> sampleAt(const Point& p) {
        capture->content()->setPosition(p.x, p.y);
        loop.runFor(70);
        capture->bg()->visible = false;
        BitmapData shown(int(model.screenRect.width), int(model.screenRect.height),
                         Transparency::Opaque);
        Renderer::render(*stage, shown);
        capture->bg()->visible = true;
        return {capture->hex(), shown.getPixel(int(p.x), int(p.y))};
    }
    std::shared_ptr<ColorCapture> capture;
};

TEST(ColorCaptureBase, MeasuresTheColourShownUnderTheTarget) {
    struct Case {
        const char* profile;
        int sdk;
        bool front;
    };
    const Case cases[] = {
        {"android-1080", 0, false}, {"android-1080", 0, true}, {"android-1080", 120, true},
        {"iphone5", 0, false},      {"iphone5", 0, true},      {"ipad-retina", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.front ? " front" : " back") + " sdk " +
                     std::to_string(c.sdk));
        CaptureRig rig(c.profile, c.sdk);
        ASSERT_TRUE(rig.capture->cameraRunning());
        if (c.front) {
            rig.capture->swapCamera();
            ASSERT_EQ(rig.capture->currentIndex(), "1");
        }
        const double w = rig.model.screenRect.width, h = rig.model.screenRect.height;
        // Just clear of the middle: the box's half width on screen and a little more.
        const double s = std::fabs(rig.capture->videoToScreenMatrix().b);
        // Half the box in screen pixels plus 8: at a scale of 1.5 this is 15 * 1.5 + 8 = 30.5. The
        // whole box then stays on one side of the middle and averages a single flat colour.
        const double d = ColorCaptureBase::BOX / 2.0 * s + 8;
        // Quadrant centres, and points a little to either side of the vertical middle, where
        // an overhanging surface would shift a box taken at the wrong offset into the next half.
        const Point points[] = {{w / 4, h / 4},         {3 * w / 4, h / 4}, {w / 4, 3 * h / 4},
                                {3 * w / 4, 3 * h / 4}, {w / 2 + d, h / 4}, {w / 2 - d, 3 * h / 4}};
        std::set<uint32_t> seen;
        for (const Point& p : points) {
            auto [measured, shown] = rig.sampleAt(p);
            EXPECT_EQ(measured, shown) << "at " << p.x << "," << p.y;
            seen.insert(measured);
        }
        // All four colours must turn up, so the comparison above cannot pass just because both
        // sides were black everywhere.
        EXPECT_EQ(seen.size(), 4u);
    }
}

TEST(ColorCaptureBase, ABoxHalfOffTheFrameGivesHalfTheColour) {
    CaptureRig rig("android-1080");
    std::string flat = writePicture(rig.dir.path(), "flat.png", TL, TL, TL, TL);
    CameraRegistry::instance().setSource("0", flat);
    // The camera is opened again so that it takes up the picture registered just above.
    rig.capture->initCamera();
    rig.capture->content()->setPosition(540, 960);
    rig.loop.runFor(70);
    EXPECT_EQ(rig.capture->hex(), TL);
    // At the screen's left edge half the box lies beyond the frame's last row.
    rig.capture->content()->setPosition(0, 960);
    rig.loop.runFor(70);
    // Half of each channel of 0xC08040: 0xC0 becomes 0x60, 0x80 becomes 0x40 and 0x40 becomes
    // 0x20.
    EXPECT_EQ(rig.capture->hex(), 0x604020u);
}

TEST(ColorCaptureBase, SwapsAndComesBackOnTheBackCamera) {
    CaptureRig rig("android-1080");
    ColorCaptureBase& c = *rig.capture;
    EXPECT_EQ(c.currentIndex(), "0");
    EXPECT_EQ(c.cameraRotation(), 90);
    EXPECT_FALSE(c.mirrored());
    c.swapCamera();
    EXPECT_EQ(c.currentIndex(), "1");
    EXPECT_TRUE(c.mirrored());
    EXPECT_EQ(c.cameraRotation(), -90); // SDK 23: the front sensor is turned the other way
    c.swapCamera();
    EXPECT_EQ(c.currentIndex(), "0");
    EXPECT_EQ(c.cameraRotation(), 90);
    EXPECT_FALSE(c.mirrored());

    // Hidden while on the front camera, so that the checks after show() prove the return to index
    // "0" and not merely that nothing changed.
    c.swapCamera();
    c.hide();
    EXPECT_FALSE(c.cameraRunning());
    c.hide(); // a second hide does nothing
    uint32_t kept = c.hex();
    // Frames go on running while hidden, but the last colour must stay as it was.
    rig.loop.runFor(200);
    EXPECT_EQ(c.hex(), kept);
    c.show();
    EXPECT_TRUE(c.cameraRunning());
    EXPECT_EQ(c.currentIndex(), "0");
    EXPECT_FALSE(c.mirrored());
}

TEST(ColorCaptureBase, WithoutACameraNothingIsMeasured) {
    test::ScoutingRig rig("android-1080");
    const Rect& s = rig.model.screenRect;
    auto capture = make<ColorCapture>(rig.model, rig.controller, Rect{0, 0, s.width, s.height});
    int updates = 0;
    Subscription sub = capture->on(ColorCaptureBase::UPDATE_SWATCH, [&] { ++updates; });
    rig.stage->addChild(capture);
    rig.loop.runFor(200);
    EXPECT_FALSE(capture->cameraRunning());
    EXPECT_TRUE(capture->getChildByName("message")->visible);
    EXPECT_FALSE(capture->initCamera());
    capture->swapCamera();
    capture->show();
    rig.loop.runFor(200);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(capture->hex(), 0u);
}

} // namespace
} // namespace veluna
