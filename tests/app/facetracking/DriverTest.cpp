// The face tracking driver: frame transform, tracker states, published fields, outline, ready
// sequence. The tracker is scripted, so no model file is needed.

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "app/facetracking/ExampleFaceTrackingAndroid.h"
#include "app/facetracking/TrackingMath.h"
#include "app/makeup/MakeupRenderer.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "platform/display/Stage.h"
#include "support/FakeTracker.h"

using namespace veluna;
using veluna::testing::FakeTracker;
using veluna::testing::FakeTrackerScript;

namespace {

TEST(FrameTransform, MapsCameraPointsAsTheTableSays) {
    struct Case {
        const char* index;
        int sdk;
        double s;
        int tw, th;
        double x, y;
        double ex, ey;
    };
    const Case cases[] = {
        // Widescreen front camera, SDK 22: (360 - 0.5 y, 640 - 0.5 x).
        {"1", 22, 0.5, 360, 640, 100, 200, 260, 590},
        {"1", 22, 0.5, 360, 640, 1280, 720, 0, 0},
        // SDK 99 still takes the second front row; SDK 100 the first: (0.5 y, 0.5 x).
        {"1", 99, 0.5, 360, 640, 100, 200, 260, 590},
        {"1", 100, 0.5, 360, 640, 100, 200, 100, 50},
        // 4:3 front camera (s = 1).
        {"1", 22, 1.0, 480, 640, 10, 20, 460, 630},
        // Back camera, any SDK: (tracker_w - s y, s x), not mirrored.
        {"0", 22, 0.5, 360, 640, 100, 200, 260, 50},
        {"0", 100, 1.0, 480, 640, 10, 20, 460, 10},
    };
    for (const Case& c : cases) {
        Matrix m = tracking::frameTransform(c.index, c.sdk, c.s, c.tw, c.th);
        Point p = m.transformPoint({c.x, c.y});
        EXPECT_NEAR(p.x, c.ex, 1e-9) << c.index << " sdk " << c.sdk << " (" << c.x << "," << c.y;
        EXPECT_NEAR(p.y, c.ey, 1e-9) << c.index << " sdk " << c.sdk << " (" << c.x << "," << c.y;
        // Exact zeros keep the tracker frame on the lossless quarter-turn path.
        EXPECT_EQ(m.a, 0.0);
        EXPECT_EQ(m.d, 0.0);
    }
}

TEST(FaceRotation, TruncatesTowardZeroAndNegatesOnlyY) {
    const double r = M_PI / 180.0;
    struct Case {
        HeadRotation in;
        std::array<int, 3> out;
    };
    const Case cases[] = {
        {{0, 30.9 * r, 0}, {0, -30, 0}},
        {{0, -0.7 * r, 0}, {0, 0, 0}},
        {{12.99 * r, -20.5 * r, -5.9 * r}, {12, 20, -5}},
        {{-1.5 * r, 0, 7.2 * r}, {-1, 0, 7}},
    };
    for (const Case& c : cases) EXPECT_EQ(tracking::faceRotationDegrees(c.in), c.out);
}

TEST(FaceScale, GrowsWithEyeDistanceAndYaw) {
    EXPECT_DOUBLE_EQ(tracking::faceScaleFor(125, 0), 1.0);
    EXPECT_DOUBLE_EQ(tracking::faceScaleFor(100, 20), 1.0);
    EXPECT_DOUBLE_EQ(tracking::faceScaleFor(100, -20), 1.0);
    EXPECT_DOUBLE_EQ(tracking::faceScaleFor(250, 0), 2.0);
    // Coincident eye points would divide by zero.
    EXPECT_DOUBLE_EQ(tracking::faceScaleFor(0, 10), 1.0);
}

// A driver on a stage with a scripted tracker and a compositor holding both lip renderers.
struct DriverFixture : ::testing::Test {
    Model model;
    FakeTrackerScript script;
    std::shared_ptr<Stage> stage = make<Stage>(720, 1280);
    std::shared_ptr<ExampleFaceTrackingAndroid> driver;
    int loaded = 0;
    // What was in place when "loaded" came: the compositor and the three tracker settings.
    bool photoAtLoaded = false;
    size_t settingsAtLoaded = 0;
    Subscription loadedSub;
    // Makes the tracker; default: the scripted one.
    std::function<std::unique_ptr<TrackerPort>()> makeTracker = [this] {
        return std::make_unique<FakeTracker>(script);
    };

    void build(int tw, int th, int w, int h) {
        model.screenRect = Rect{0, 0, 720, 1280};
        model.isWidescreen = true;
        auto ui = std::make_shared<pugi::xml_document>();
        ui->load_string("<config><ui attribute=\"classes\" value=\"lipstick,lipgloss\"/></config>");
        ExampleFaceTrackingAndroid::Services services;
        services.ui = ui;
        services.makeTracker = makeTracker;
        driver = make<ExampleFaceTrackingAndroid>(tw, th, w, h, model, services);
        loadedSub = driver->on(ExampleFaceTrackingAndroid::LOADED, [this] {
            ++loaded;
            photoAtLoaded = driver->photo() != nullptr;
            settingsAtLoaded =
                script.regions.size() + script.detection.size() + script.trackingSettings.size();
        });
        stage->addChild(driver);
    }

    // A face in tracker pixels whose points 28 and 33 lie `eyeGap` tracker pixels apart.
    static Shape68 face(double eyeGap) {
        Shape68 s{};
        for (int i = 0; i < LANDMARK_COUNT; ++i)
            s[size_t(i)] = {100.0 + (i % 10) * 10.0, 200.0 + (i / 10) * 20.0};
        s[28] = {150, 250};
        s[33] = {150 + eyeGap, 250};
        return s;
    }

    void applyLipstick() {
        ValueDict d = model.makeupValues.asDict();
        d["lipstick"] = Value::list({Value::list({"81202C"}), 1.0, 7, ""});
        model.makeupValues = Value::dict(d);
    }
};

TEST_F(DriverFixture, ReadySequenceConfiguresTrackerThenAddsCompositorAndAnnounces) {
    build(360, 640, 1280, 720);
    EXPECT_DOUBLE_EQ(driver->scale(), 0.5);
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(script.regions.size(), 1u);
    EXPECT_EQ(script.regions[0].width, 360);
    EXPECT_EQ(script.regions[0].height, 640);
    EXPECT_EQ(script.regions[0].x, 0);
    EXPECT_EQ(script.regions[0].y, 0);
    ASSERT_EQ(script.detection.size(), 1u);
    EXPECT_EQ(script.detection[0].maxFaces, 5);
    EXPECT_EQ(script.detection[0].scaleStep, 0.5);
    EXPECT_EQ(script.detection[0].minNeighbours, 10);
    EXPECT_EQ(script.detection[0].minSizeRatio, 0.06);
    EXPECT_EQ(script.detection[0].scanPeriod, 6);
    EXPECT_FALSE(script.detection[0].fastScan);
    ASSERT_EQ(script.trackingSettings.size(), 1u);
    EXPECT_EQ(script.trackingSettings[0].minFaceSize, 40);
    EXPECT_EQ(script.trackingSettings[0].maxFaceSize, 400);
    EXPECT_EQ(script.trackingSettings[0].smoothing, 1.0);
    // "loaded" follows the configuration and the compositor.
    EXPECT_TRUE(photoAtLoaded);
    EXPECT_EQ(settingsAtLoaded, 3u);

    // Container first (outline, hidden readout at (0, 100), touch area), compositor above it.
    ASSERT_EQ(driver->numChildren(), 2);
    EXPECT_EQ(driver->getChildAt(0), driver->container());
    EXPECT_EQ(driver->getChildAt(1), driver->photo());
    EXPECT_EQ(driver->container()->getChildAt(0), driver->outline());
    EXPECT_EQ(driver->container()->getChildAt(1), driver->stats());
    EXPECT_FALSE(driver->stats()->visible);
    EXPECT_EQ(driver->stats()->y(), 100);

    const BitmapData& frame = driver->trackerFrame();
    EXPECT_EQ(frame.width(), 360);
    EXPECT_EQ(frame.height(), 640);
    EXPECT_FALSE(frame.transparent());
    EXPECT_EQ(frame.getPixel32(180, 320), 0xFF444444u);

    // Displayed again: no second initialisation.
    stage->removeChild(driver);
    stage->addChild(driver);
    EXPECT_EQ(loaded, 1);
}

TEST_F(DriverFixture, TrackerThatIsNotReadyNeverAnnouncesLoaded) {
    script.ready = false;
    build(480, 640, 640, 480);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(driver->photo(), nullptr);
    driver->update(); // before "loaded" a frame does nothing
    EXPECT_EQ(script.updates, 0);
}

TEST_F(DriverFixture, UpdateTurnsTheVideoPictureIntoTheTrackerFrame) {
    build(480, 640, 640, 480);
    auto video = make<Video>(640, 480);
    std::vector<uint32_t> pixels(640 * 480, 0xFF000000);
    pixels[20 * 640 + 10] = 0xFFFF0000; // camera (10, 20)
    video->setFrame(reinterpret_cast<const uint8_t*>(pixels.data()), 640, 480, 640 * 4);
    driver->_video = video;
    driver->update();
    EXPECT_EQ(script.updates, 1);
    EXPECT_EQ(script.lastFrameWidth, 480);
    // Front camera, SDK 22, s = 1: (480 - y, 640 - x) lands on pixel (459, 629).
    EXPECT_EQ(driver->trackerFrame().getPixel(459, 629), 0xFF0000u);
    EXPECT_EQ(driver->trackerFrame().getPixel(100, 100), 0x000000u);

    driver->setCurrentIndex("0");
    driver->update();
    // Back camera: (480 - y, x) -> pixel (459, 10).
    EXPECT_EQ(driver->trackerFrame().getPixel(459, 10), 0xFF0000u);
}

// The driver takes the SDK level from the Model: a widescreen camera picture lands in the tracker
// frame as the frame transform's rows say, and a tracker pixel / s is its face-space point.
TEST_F(DriverFixture, WidescreenCameraPictureLandsWhereTheDeviceSdkLevelSays) {
    struct Case {
        const char* index;
        int sdk;
        int tx, ty; // tracker pixel of camera point (100, 200)
    };
    const Case cases[] = {
        {"1", 22, 260, 590}, // (360 - 0.5 y, 640 - 0.5 x); face space (720 - y, 1280 - x)
        {"1", 99, 260, 590}, // 99 is not above 99
        {"1", 100, 100, 50}, // (0.5 y, 0.5 x)
        {"0", 22, 260, 50},  // (360 - 0.5 y, 0.5 x): turned, not mirrored
        {"0", 100, 260, 50},
    };
    // A red 8 x 8 block around camera (100, 200), so that the halving keeps whole red pixels.
    std::vector<uint32_t> pixels(1280 * 720, 0xFF000000);
    for (int y = 196; y < 204; ++y)
        for (int x = 96; x < 104; ++x) pixels[size_t(y) * 1280 + size_t(x)] = 0xFFFF0000;
    for (const Case& c : cases) {
        model.OS_SDK_Version = c.sdk;
        build(360, 640, 1280, 720);
        auto video = make<Video>(1280, 720);
        video->setFrame(reinterpret_cast<const uint8_t*>(pixels.data()), 1280, 720, 1280 * 4);
        driver->_video = video;
        driver->setCurrentIndex(c.index);
        driver->update();
        const BitmapData& frame = driver->trackerFrame();
        std::string what = std::string(c.index) + " sdk " + std::to_string(c.sdk);
        EXPECT_EQ(frame.getPixel(c.tx, c.ty), 0xFF0000u) << what;
        EXPECT_EQ(frame.getPixel(c.tx - 1, c.ty - 1), 0xFF0000u) << what;
        for (const Case& other : cases) {
            if (other.tx != c.tx || other.ty != c.ty) {
                EXPECT_EQ(frame.getPixel(other.tx, other.ty), 0x000000u) << what;
            }
        }
        if (c.sdk == 22 && std::string(c.index) == "1") {
            Shape68 s{};
            for (auto& p : s) p = {double(c.tx), double(c.ty)};
            driver->applyTrackerResult(TrackerState::Tracking, {}, s, {});
            EXPECT_DOUBLE_EQ(model.pts[0].x, 720 - 200);
            EXPECT_DOUBLE_EQ(model.pts[0].y, 1280 - 100);
        }
        stage->removeChild(driver);
    }
}

TEST_F(DriverFixture, TrackingResumedOutsideTheBoundsShowsTheLastAcceptedDrawingInPlace) {
    build(360, 640, 1280, 720);
    applyLipstick();
    auto render = [this] {
        auto image = BitmapData::create(720, 1280, Transparency::Opaque, 0xFF000000);
        image->draw(*driver->photo());
        return image;
    };
    auto same = [](const BitmapData& a, const BitmapData& b) {
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.getPixel32(x, y) != b.getPixel32(x, y)) return false;
        return true;
    };
    driver->applyTrackerResult(TrackerState::Tracking, {}, face(62.5), {});
    auto accepted = render();
    auto blank = BitmapData::create(720, 1280, Transparency::Opaque, 0xFF000000);
    ASSERT_FALSE(same(*accepted, *blank)) << "the lipstick drew nothing";

    driver->applyTrackerResult(TrackerState::FaceDetection, {10, 20, 100, 120}, {}, {});
    ASSERT_FALSE(driver->photo()->visible);

    // The face came back 40 tracker pixels further right, one point beyond the bottom edge.
    Shape68 moved = face(62.5);
    for (auto& p : moved) p.x += 40;
    Shape68 outside = moved;
    outside[7].y = 700;
    driver->applyTrackerResult(TrackerState::TrackingStart, {}, outside, {});
    EXPECT_TRUE(driver->photo()->visible);
    EXPECT_TRUE(driver->outline()->graphics.bounds().isEmpty());
    EXPECT_TRUE(same(*render(), *accepted));

    driver->applyTrackerResult(TrackerState::Tracking, {}, moved, {});
    EXPECT_FALSE(same(*render(), *accepted));
}

TEST_F(DriverFixture, TrackedFramePublishesFaceSpacePointsRotationScaleAndEyeMiddle) {
    build(360, 640, 1280, 720);
    applyLipstick();
    const double r = M_PI / 180.0;
    driver->applyTrackerResult(TrackerState::TrackingStart, {}, face(62.5), {0.1 * r, 30.9 * r, 0});
    ASSERT_EQ(model.pts.size(), 68u);
    EXPECT_DOUBLE_EQ(model.pts[0].x, 200); // tracker 100 / 0.5
    EXPECT_DOUBLE_EQ(model.pts[0].y, 400);
    EXPECT_EQ(model.faceRotation, (std::array<int, 3>{0, -30, 0}));
    // d = 125 face-space units, yaw 30: 1 + 30 / 125.
    EXPECT_DOUBLE_EQ(model.faceScale, 1.0 + 30.0 / 125.0);
    EXPECT_DOUBLE_EQ(model.eyeMiddle.x, 362.5);
    EXPECT_DOUBLE_EQ(model.eyeMiddle.y, 500);
    EXPECT_TRUE(driver->photo()->visible);
    EXPECT_TRUE(driver->photo()->renderer("lipstick")->visible);
}

TEST_F(DriverFixture, FrameFailingTheBoundsTestKeepsTheLastAcceptedFields) {
    build(360, 640, 1280, 720);
    applyLipstick();
    struct Case {
        int index;
        double x, y; // tracker pixels; face space is twice that
    };
    // The screen is 720 x 1280, compared with face-space points as they are.
    const Case cases[] = {{0, -0.25, 300}, {40, 361, 300}, {20, 100, -0.5}, {67, 100, 641}};
    for (const Case& c : cases) {
        model.faceRotation = {1, 2, 3};
        model.faceScale = 0.75;
        model.eyeMiddle = {5, 6};
        Shape68 s = face(62.5);
        s[size_t(c.index)] = {c.x, c.y};
        driver->applyTrackerResult(TrackerState::Tracking, {}, s, {0.3, 0.3, 0.3});
        EXPECT_DOUBLE_EQ(model.pts[size_t(c.index)].x, c.x * 2) << c.index;
        EXPECT_EQ(model.faceRotation, (std::array<int, 3>{1, 2, 3})) << c.index;
        EXPECT_EQ(model.faceScale, 0.75);
        EXPECT_EQ(model.eyeMiddle.x, 5);
        EXPECT_TRUE(driver->photo()->visible);
        EXPECT_FALSE(driver->photo()->renderer("lipstick")->visible) << "redrawn at " << c.index;
    }
    // A point exactly on the screen edge passes.
    Shape68 s = face(62.5);
    s[3] = {360, 640};
    driver->applyTrackerResult(TrackerState::Tracking, {}, s, {});
    EXPECT_EQ(model.faceRotation, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(DriverFixture, FaceDetectionHidesCompositorAndOutlinesTheLastFaceInFaceSpace) {
    build(360, 640, 1280, 720);
    driver->applyTrackerResult(TrackerState::Tracking, {}, face(62.5), {});
    ASSERT_TRUE(driver->photo()->visible);

    driver->applyTrackerResult(TrackerState::FaceDetection, {10, 20, 100, 120}, {}, {});
    EXPECT_FALSE(driver->photo()->visible);
    Rect b = driver->outline()->graphics.bounds();
    // The 1 px line adds half its thickness on each side.
    EXPECT_NEAR(b.x, 20, 0.51);
    EXPECT_NEAR(b.y, 40, 0.51);
    EXPECT_NEAR(b.width, 200, 1.01);
    EXPECT_NEAR(b.height, 240, 1.01);
    auto image = BitmapData::create(720, 1280, Transparency::Opaque, 0xFF000000);
    image->draw(*driver->outline());
    // The line straddles y = 40, so rows 39 and 40 share its colour between them.
    uint32_t above = image->getPixel(120, 39), below = image->getPixel(120, 40);
    EXPECT_NEAR(double((above >> 16) + (below >> 16)), 0xFF, 2);
    EXPECT_NEAR(double(((above >> 8) & 0xFF) + ((below >> 8) & 0xFF)), 0x79, 2);
    EXPECT_EQ((above & 0xFF) + (below & 0xFF), 0u);
    EXPECT_EQ(image->getPixel(120, 140), 0x000000u); // no fill

    // Width 0: no outline; tracking clears it; other states leave the compositor alone.
    driver->applyTrackerResult(TrackerState::FaceDetection, {10, 20, 0, 120}, {}, {});
    EXPECT_TRUE(driver->outline()->graphics.bounds().isEmpty());
    driver->applyTrackerResult(TrackerState::FaceDetection, {10, 20, 100, 120}, {}, {});
    driver->applyTrackerResult(TrackerState::NotReady, {10, 20, 100, 120}, {}, {});
    EXPECT_TRUE(driver->outline()->graphics.bounds().isEmpty());
    EXPECT_FALSE(driver->photo()->visible);

    driver->applyTrackerResult(TrackerState::FaceDetection, {10, 20, 100, 120}, {}, {});
    driver->hide();
    EXPECT_TRUE(driver->outline()->graphics.bounds().isEmpty());
}

// The scripted tracker behind a gate: each update waits until the test opens it.
class GatedTracker : public FakeTracker {
public:
    explicit GatedTracker(FakeTrackerScript& script) : FakeTracker(script) {}
    TrackerState update(const TrackerImage& frame, double timeMs) override {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open > 0; });
        --open;
        --waiting;
        lock.unlock();
        return FakeTracker::update(frame, timeMs);
    }
    void release() {
        std::lock_guard lock(mutex);
        ++open;
        changed.notify_all();
    }
    void waitForUpdate() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting > 0; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    int open = 0;
};

// On the real clock the tracker runs on its own thread: the display keeps ticking while an update
// is slow, frames that come meanwhile are not queued, and the newest of them is tracked as soon
// as the tracker is free; the result is applied on the loop's thread.
// The tracker holding a covered mouth's points: the lips are not drawn on those frames, on the
// loop and on the tracking thread alike, and come back when the mouth is seen again.
TEST_F(DriverFixture, CoveredMouthLeavesTheLipsUndrawnUntilItIsSeenAgain) {
    for (const bool onThread : {false, true}) {
        SCOPED_TRACE(onThread ? "tracking thread" : "loop");
        std::optional<EventLoop> loop;
        if (onThread) loop.emplace(EventLoop::ClockMode::Real, 100.0);
        build(360, 640, 1280, 720);
        applyLipstick();
        auto video = make<Video>(1280, 720);
        video->setFrame(BitmapData::create(1280, 720, Transparency::Opaque, 0xFF202020));
        driver->_video = video;
        script.state = TrackerState::Tracking;
        script.landmarks = face(62.5);
        uint64_t frames = 0;
        for (const bool held : {false, true, true, false}) {
            script.mouthHeld = held;
            driver->update();
            ++frames;
            if (loop) {
                ASSERT_TRUE(
                    loop->runUntil([&] { return driver->trackedFrames() == frames; }, 2000));
            }
            EXPECT_TRUE(driver->photo()->visible);
            EXPECT_EQ(driver->photo()->renderer("lipstick")->visible, !held) << frames;
        }
        stage->removeChild(driver);
        driver.reset();
    }
}

TEST_F(DriverFixture, OnTheRealClockASlowUpdateNeverHoldsTheDisplay) {
    EventLoop loop(EventLoop::ClockMode::Real, 100.0);
    GatedTracker* gated = nullptr;
    makeTracker = [this, &gated] {
        auto t = std::make_unique<GatedTracker>(script);
        gated = t.get();
        return t;
    };
    build(480, 640, 640, 480);
    ASSERT_NE(gated, nullptr);
    auto video = make<Video>(640, 480);
    video->setFrame(BitmapData::create(640, 480, Transparency::Opaque, 0xFF202020));
    driver->_video = video;
    int ticks = 0;
    auto tick = loop.onFrame([&] { ++ticks; });

    driver->update();
    gated->waitForUpdate();
    // While the update waits: the loop ticks on, and three more frames come.
    loop.runFor(100);
    EXPECT_GE(ticks, 3);
    for (int i = 0; i < 3; ++i) driver->update();
    EXPECT_EQ(driver->trackedFrames(), 0u);
    gated->release();
    // The first result comes back, then the newest waiting frame is tracked: one, not three. (The
    // second update may start only once the loop has applied the first result, so the loop runs
    // meanwhile; a release before that update starts lets it through when it comes.)
    EXPECT_TRUE(loop.runUntil([&] { return driver->trackedFrames() == 1; }, 2000));
    gated->release();
    EXPECT_TRUE(loop.runUntil([&] { return driver->trackedFrames() == 2; }, 2000));
    loop.runFor(50);
    EXPECT_EQ(driver->trackedFrames(), 2u);
    EXPECT_EQ(script.updates, 2);
    driver.reset();
}

} // namespace
