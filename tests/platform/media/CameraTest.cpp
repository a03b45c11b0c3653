#include "platform/media/Camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <thread>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/media/CameraRegistry.h"
#include "support/TempDir.h"

namespace veluna {
namespace {

// An upright portrait, 300 x 400, grey with a red block at its top-left corner and a blue block
// at its top-right corner.
cv::Mat markedPortrait() {
    cv::Mat m(400, 300, CV_8UC3, cv::Scalar(128, 128, 128));
    m(cv::Rect(0, 0, 60, 60)).setTo(cv::Scalar(0, 0, 255));
    m(cv::Rect(240, 0, 60, 60)).setTo(cv::Scalar(255, 0, 0));
    return m;
}

// Colour of the sensor frame pixel (x, y) as B, G, R.
cv::Vec3b pixel(const VideoFrame& f, int x, int y) {
    const uint8_t* p = f.pixels() + size_t(y) * f.stride + size_t(x) * 4;
    EXPECT_EQ(p[3], 255);
    return {p[0], p[1], p[2]};
}

const cv::Vec3b RED(0, 0, 255), BLUE(255, 0, 0), GREY(128, 128, 128);

using test::TempDir;

TEST(SensorLayout, TurnsByFacingAndSdkLevel) {
    struct Case {
        CameraFacing facing;
        int sdk;
        SensorTurn turn;
    };
    const Case cases[] = {
        {CameraFacing::Back, 22, SensorTurn::CounterClockwise},
        {CameraFacing::Back, 100, SensorTurn::CounterClockwise},
        {CameraFacing::Front, 22, SensorTurn::Clockwise},
        {CameraFacing::Front, 99, SensorTurn::Clockwise},
        {CameraFacing::Front, 100, SensorTurn::CounterClockwise},
    };
    for (const auto& c : cases) EXPECT_EQ(sensorTurnFor(c.facing, c.sdk), c.turn) << c.sdk;
}

// The upright top-left corner lands at the sensor frame's bottom-left when turned
// counter-clockwise and at its top-right when turned clockwise; nothing is mirrored.
TEST(SensorLayout, MarkedCornersLandWhereTheSensorPutsThem) {
    struct Case {
        SensorTurn turn;
        cv::Point red, blue; // sensor-frame pixels near the corners
    };
    const int w = 640, h = 480;
    const Case cases[] = {
        {SensorTurn::CounterClockwise, {5, h - 6}, {5, 5}},
        {SensorTurn::Clockwise, {w - 6, 5}, {w - 6, h - 6}},
    };
    SensorScratch scratch;
    VideoFrame frame;
    for (const auto& c : cases) {
        ASSERT_TRUE(uprightToSensor(markedPortrait(), w, h, c.turn, scratch, frame));
        ASSERT_EQ(frame.width, w);
        ASSERT_EQ(frame.height, h);
        ASSERT_EQ(frame.stride, w * 4);
        EXPECT_EQ(pixel(frame, c.red.x, c.red.y), RED);
        EXPECT_EQ(pixel(frame, c.blue.x, c.blue.y), BLUE);
        EXPECT_EQ(pixel(frame, w / 2, h / 2), GREY);
    }
}

// A square picture is centre-cropped to the portrait aspect: its centre stays at the centre and
// its left and right bands are cut, not squeezed.
TEST(SensorLayout, KeepsAspectByCentreCrop) {
    cv::Mat square(400, 400, CV_8UC3, cv::Scalar(128, 128, 128));
    square(cv::Rect(0, 0, 40, 400)).setTo(cv::Scalar(0, 0, 255));    // cut by the crop
    square(cv::Rect(190, 190, 20, 20)).setTo(cv::Scalar(255, 0, 0)); // centre mark
    SensorScratch scratch;
    VideoFrame frame;
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        ASSERT_TRUE(uprightToSensor(square, w, h, SensorTurn::CounterClockwise, scratch, frame));
        EXPECT_EQ(pixel(frame, w / 2, h / 2), BLUE);
        EXPECT_EQ(pixel(frame, w / 2, h - 2), GREY); // upright left edge after the crop
    }
    const BitmapData* buffer = frame.picture.get();
    ASSERT_TRUE(uprightToSensor(square, 1280, 720, SensorTurn::Clockwise, scratch, frame));
    EXPECT_EQ(frame.picture.get(), buffer);
    // A picture somebody else holds is left alone: the frame gets a new one.
    const std::shared_ptr<BitmapData> held = frame.picture;
    const uint32_t before = held->getPixel32(0, 0);
    ASSERT_TRUE(uprightToSensor(square, 1280, 720, SensorTurn::CounterClockwise, scratch, frame));
    EXPECT_NE(frame.picture, held);
    EXPECT_EQ(held->getPixel32(0, 0), before);
    EXPECT_FALSE(uprightToSensor(cv::Mat(), 640, 480, SensorTurn::Clockwise, scratch, frame));
    EXPECT_FALSE(uprightToSensor(square, 0, 480, SensorTurn::Clockwise, scratch, frame));
}

TEST(CameraRegistry, CamerasExistOnlyForWorkingSources) {
    TempDir dir;
    const std::string still = dir.file("portrait.png");
    ASSERT_TRUE(cv::imwrite(still, markedPortrait()));
    CameraRegistry reg;
    EXPECT_EQ(reg.getCamera("0"), nullptr);
    EXPECT_EQ(reg.getCamera("1"), nullptr);
    reg.setSource("1", dir.file("missing.png"));
    EXPECT_EQ(reg.getCamera("1"), nullptr);
    reg.setSource("0", dir.file("missing.mp4"));
    EXPECT_EQ(reg.getCamera("0"), nullptr);
    reg.setSource("2", still);
    EXPECT_EQ(reg.getCamera("2"), nullptr);

    reg.setSource("0", still);
    reg.setSource("1", still);
    auto back = reg.getCamera("0");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(reg.getCamera("0"), back);
    EXPECT_EQ(back->turn(), SensorTurn::CounterClockwise);
    reg.setSdkLevel(22);
    EXPECT_EQ(reg.getCamera("1")->turn(), SensorTurn::Clockwise);
    reg.setSdkLevel(100);
    EXPECT_EQ(reg.getCamera("1")->turn(), SensorTurn::CounterClockwise);
    EXPECT_EQ(reg.getCamera("0"), back);
    reg.setSource("0", "");
    EXPECT_EQ(reg.getCamera("0"), nullptr);
}

// A corrupt picture file is no camera, not a crash.
TEST(CameraRegistry, CorruptPictureIsNoCamera) {
    TempDir dir;
    const std::string bad = dir.file("bad.png");
    {
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        std::fputs("\x89PNG\r\n\x1a\n not really", f);
        std::fclose(f);
    }
    CameraRegistry reg;
    reg.setSource("1", bad);
    EXPECT_EQ(reg.getCamera("1"), nullptr);
}

// A source defined in memory under a name: the camera whose source is that name reads from it;
// one that cannot open is no camera; clear() forgets the definition.
class CountingSource : public FrameSource {
public:
    explicit CountingSource(bool opens) : _opens(opens) {}
    Kind kind() const override { return Kind::VideoFile; }
    bool open() override { return _opens; }
    void close() override {}
    bool read(cv::Mat& upright, double) override {
        upright = cv::Mat(64, 48, CV_8UC3, cv::Scalar::all(77));
        return true;
    }

private:
    bool _opens;
};

TEST(CameraRegistry, DefinedSourcesStandForTheirName) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    CameraRegistry reg;
    reg.defineSource("memory", [] { return std::make_unique<CountingSource>(true); });
    reg.defineSource("broken", [] { return std::make_unique<CountingSource>(false); });
    reg.defineSource("null", [] { return std::unique_ptr<FrameSource>(); });
    reg.setSource("1", "broken");
    EXPECT_EQ(reg.getCamera("1"), nullptr);
    reg.setSource("1", "null");
    EXPECT_EQ(reg.getCamera("1"), nullptr);
    reg.setSource("1", "memory");
    auto cam = reg.getCamera("1");
    ASSERT_NE(cam, nullptr);
    cam->setMode(64, 48, 30);
    ASSERT_TRUE(cam->start());
    loop.runFor(100);
    ASSERT_FALSE(cam->currentFrame().empty());
    EXPECT_EQ(pixel(cam->currentFrame(), 10, 10)[0], 77);
    cam->stop();

    reg.clear();
    reg.setSource("1", "memory"); // now a video file name that does not exist
    EXPECT_EQ(reg.getCamera("1"), nullptr);
}

TEST(Camera, StillRepeatsAtTheModeRateOfLoopTime) {
    TempDir dir;
    const std::string still = dir.file("portrait.png");
    ASSERT_TRUE(cv::imwrite(still, markedPortrait()));
    EventLoop loop(EventLoop::ClockMode::Virtual);
    CameraRegistry reg;
    reg.setSdkLevel(22);
    reg.setSource("1", still);
    auto cam = reg.getCamera("1");
    ASSERT_NE(cam, nullptr);
    cam->setMode(1280, 720, 30);
    std::vector<double> times;
    auto sub = cam->on(Camera::VIDEO_FRAME, [&] { times.push_back(cam->currentFrame().timeMs); });
    ASSERT_TRUE(cam->start());
    loop.runFor(1000);
    ASSERT_GE(times.size(), 29u);
    EXPECT_LE(times.size(), 31u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1000.0 / 30, 1);
    const VideoFrame& f = cam->currentFrame();
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    EXPECT_EQ(f.sequence, times.size());
    // Front camera at SDK 22: turned clockwise, so the upright top-left is at the top-right.
    EXPECT_EQ(pixel(f, 1275, 4), RED);

    VideoFrame copy;
    ASSERT_TRUE(cam->copyFrame(copy));
    EXPECT_NE(copy.picture, f.picture);
    EXPECT_TRUE(std::equal(f.pixels(), f.pixels() + f.byteCount(), copy.pixels()));
    cam->stop();
    const size_t before = times.size();
    loop.runFor(200);
    EXPECT_EQ(times.size(), before);
}

TEST(Camera, VideoFilePlaysAndLoops) {
    TempDir dir;
    const std::string path = dir.file("clip.avi");
    {
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               cv::Size(240, 320));
        if (!writer.isOpened()) GTEST_SKIP() << "no video writer";
        for (int i = 0; i < 10; ++i) {
            writer.write(cv::Mat(320, 240, CV_8UC3, cv::Scalar::all(i * 25)));
        }
    }
    EventLoop loop(EventLoop::ClockMode::Virtual);
    CameraRegistry reg;
    reg.setSource("0", path);
    auto cam = reg.getCamera("0");
    ASSERT_NE(cam, nullptr);
    std::vector<int> levels;
    auto sub = cam->on(Camera::VIDEO_FRAME,
                       [&] { levels.push_back(pixel(cam->currentFrame(), 320, 240)[0]); });
    ASSERT_TRUE(cam->start());
    loop.runFor(700); // 20 ticks at the clip's own rate: every picture once, then again
    ASSERT_GE(levels.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_NEAR(levels[i], (i % 10) * 25, 6) << i;
}

// A source that makes sensor frames itself and lends them: each tick's frame carries its number
// in every byte, and the frames whose number is in `wrongSize` come at half the mode's width.
class SensorSource : public FrameSource {
public:
    Kind kind() const override { return Kind::VideoFile; }
    bool open() override { return true; }
    void close() override { closed = true; }
    bool read(cv::Mat&, double) override { return false; }
    bool deliversSensorFrames() const override { return true; }
    const VideoFrame* sensorFrame(int w, int h, SensorTurn, double) override {
        VideoFrame& out = frames.emplace_back();
        const int n = int(frames.size());
        out.allocate(wrongSize.count(n) ? w / 2 : w, h);
        out.picture->fillRect(out.picture->rect(), 0xFF000000u | uint32_t(n) * 0x010101u);
        return &out;
    }
    std::deque<VideoFrame> frames; // kept whole until the source goes: lent frames stay valid
    std::set<int> wrongSize;
    bool closed = false;
};

TEST(Camera, ReadsLentSensorFramesInPlaceAndDropsMisfits) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    auto owned = std::make_unique<SensorSource>();
    SensorSource* source = owned.get();
    source->wrongSize = {2, 3};
    Camera cam("1", std::move(owned), SensorTurn::Clockwise);
    cam.setMode(64, 48, 30);
    std::vector<int> marks;
    auto sub = cam.on(Camera::VIDEO_FRAME, [&] {
        const VideoFrame& f = cam.currentFrame();
        EXPECT_EQ(f.width, 64);
        EXPECT_EQ(f.height, 48);
        // Passed on as lent: the current frame shares the source's pixels.
        EXPECT_EQ(f.picture, source->frames.back().picture);
        marks.push_back(f.pixels()[size_t(f.stride) * 47 + 63 * 4]);
    });
    ASSERT_TRUE(cam.start());
    loop.runFor(1000.0 / 30 * 5 + 1); // five ticks
    // Frames 2 and 3 do not fit the mode: no delivery, and the frame before stays current.
    EXPECT_EQ(marks, (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(cam.currentFrame().sequence, 3u);
    // Stopped, the camera keeps the last frame lent, intact.
    cam.stop();
    EXPECT_TRUE(source->closed);
    const VideoFrame& last = cam.currentFrame();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.picture, source->frames.back().picture);
    EXPECT_EQ(last.pixels()[0], 5);
    EXPECT_EQ(last.sequence, 3u);
    VideoFrame copy;
    ASSERT_TRUE(cam.copyFrame(copy));
    EXPECT_NE(copy.picture, last.picture);
    EXPECT_TRUE(std::equal(last.pixels(), last.pixels() + last.byteCount(), copy.pixels()));
}

// A device that delivers faster than the loop runs: only the newest frame is delivered.
class FastDevice : public FrameSource {
public:
    Kind kind() const override { return Kind::Device; }
    bool open() override { return true; }
    void close() override {}
    bool read(cv::Mat& upright, double) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int n = ++count;
        upright = cv::Mat(64, 48, CV_8UC3, cv::Scalar::all(n % 256));
        return true;
    }
    std::atomic<int> count{0};
};

TEST(Camera, DeliversOnlyTheLatestDeviceFrame) {
    EventLoop loop(EventLoop::ClockMode::Real);
    auto device = std::make_unique<FastDevice>();
    FastDevice* dev = device.get();
    Camera cam("0", std::move(device), SensorTurn::CounterClockwise);
    cam.setMode(64, 48, 30);
    int delivered = 0;
    auto sub = cam.on(Camera::VIDEO_FRAME, [&] { ++delivered; });
    ASSERT_TRUE(cam.start());
    while (dev->count < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop.runReady();
    EXPECT_EQ(delivered, 1); // one delivery for many grabbed frames
    const int value = pixel(cam.currentFrame(), 10, 10)[0];
    EXPECT_GE(value, 19 % 256);
    EXPECT_GT(cam.droppedFrames(), 10u);
    loop.runFor(50);
    EXPECT_GT(delivered, 1);
    cam.stop();
    const int after = delivered;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.runReady();
    EXPECT_EQ(delivered, after);
}

} // namespace
} // namespace veluna

namespace veluna {
namespace {

// A source whose every picture carries its number as its grey level: a video file (read at the
// loop's ticks) or a device (read as fast as it delivers). It records whether it was ever read on
// the loop's thread, and each read takes `readMs` of real time.
class NumberedSource : public FrameSource {
public:
    explicit NumberedSource(Kind kind = Kind::VideoFile, int readMs = 0)
        : _kind(kind), _readMs(readMs) {}
    Kind kind() const override { return _kind; }
    bool open() override { return true; }
    void close() override {}
    bool read(cv::Mat& upright, double) override {
        if (_readMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(_readMs));
        if (std::this_thread::get_id() == loopThread) readOnLoop = true;
        const int n = ++reads;
        upright = cv::Mat(64, 48, CV_8UC3, cv::Scalar::all(n % 256));
        return true;
    }
    std::atomic<int> reads{0};
    std::atomic<bool> readOnLoop{false};
    const std::thread::id loopThread = std::this_thread::get_id();

private:
    Kind _kind;
    int _readMs;
};

// Held frames are never recycled: each keeps its pixels and stamps however many ticks follow,
// whether held as the frame or as the video surface's picture. Besides the delivered frame and
// the one being made, a reader may hold POOL_FRAMES - 2 frames without a frame being missed; once
// every frame of the pool is held, new frames are dropped instead of more being made.
TEST(Camera, HeldFramesStayIntactAcrossTicks) {
    constexpr double TICK = 1000.0 / 30;
    for (bool asPicture : {false, true}) {
        SCOPED_TRACE(asPicture ? "held as the surface's picture" : "held as the frame");
        EventLoop loop(EventLoop::ClockMode::Virtual);
        Camera cam("0", std::make_unique<NumberedSource>(), SensorTurn::CounterClockwise);
        cam.setMode(64, 48, 30);
        std::vector<std::shared_ptr<const VideoFrame>> frames;
        std::vector<std::shared_ptr<BitmapData>> pictures;
        size_t hold = Camera::POOL_FRAMES - 2;
        auto sub = cam.on(Camera::VIDEO_FRAME, [&] {
            // Frames 1, 4, 7, ... are held, as many as `hold` says.
            if (cam.deliveredFrames() % 3 != 1 || frames.size() + pictures.size() >= hold) return;
            if (asPicture) pictures.push_back(cam.framePicture());
            else frames.push_back(cam.frame());
        });
        ASSERT_TRUE(cam.start());
        loop.runFor(TICK * 12 + 1);
        EXPECT_EQ(cam.deliveredFrames(), 12u);
        EXPECT_EQ(cam.droppedFrames(), 0u);
        EXPECT_EQ(cam.pooledFrames(), Camera::POOL_FRAMES);
        for (size_t i = 0; i < hold; ++i) {
            const int level = int(3 * i + 1);
            if (asPicture) {
                EXPECT_EQ(pictures[i]->getPixel(10, 10), uint32_t(level) * 0x010101u) << i;
            } else {
                EXPECT_EQ(frames[i]->sequence, uint64_t(level));
                EXPECT_EQ(pixel(*frames[i], 10, 10)[0], level) << i;
            }
        }
        // One more held (frame 13): frame 14 takes the last free one, then every frame is held
        // and the next four are dropped.
        ++hold;
        loop.runFor(TICK * 6);
        const uint64_t delivered = cam.deliveredFrames();
        EXPECT_EQ(delivered, 14u);
        EXPECT_EQ(cam.droppedFrames(), 4u);
        EXPECT_EQ(cam.pooledFrames(), Camera::POOL_FRAMES);
        // Let go, the frames are recycled and delivery resumes.
        sub.reset();
        frames.clear();
        pictures.clear();
        loop.runFor(TICK * 2);
        EXPECT_EQ(cam.deliveredFrames(), delivered + 2);
        EXPECT_EQ(cam.pooledFrames(), Camera::POOL_FRAMES);
        cam.stop();
    }
}

// On the real clock the camera's thread reads and turns the pictures, never the loop. A consumer
// slower than a device gets the latest frame each time it is free: the frames in between are
// dropped, not queued, and the pool never grows past its size. A file is read at the loop's
// ticks, so a slow consumer slows its reading instead.
TEST(Camera, SlowConsumerGetsTheLatestFrameAndTheRestDrop) {
    struct Case {
        FrameSource::Kind kind;
        bool skips;
    };
    for (const Case c :
         {Case{FrameSource::Kind::Device, true}, Case{FrameSource::Kind::VideoFile, false}}) {
        SCOPED_TRACE(c.skips ? "device" : "video file");
        EventLoop loop(EventLoop::ClockMode::Real, 100.0);
        auto owned = std::make_unique<NumberedSource>(c.kind, 2);
        NumberedSource* source = owned.get();
        Camera cam("0", std::move(owned), SensorTurn::CounterClockwise);
        cam.setMode(64, 48, 100);
        std::vector<int> levels;
        auto sub = cam.on(Camera::VIDEO_FRAME, [&] {
            levels.push_back(pixel(cam.currentFrame(), 10, 10)[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        });
        ASSERT_TRUE(cam.start());
        loop.runFor(400);
        cam.stop();
        EXPECT_FALSE(source->readOnLoop);
        // About 13 deliveries of 30 ms in 400 ms.
        ASSERT_GE(levels.size(), 3u);
        EXPECT_LE(levels.size(), 15u);
        EXPECT_LE(cam.pooledFrames(), Camera::POOL_FRAMES);
        for (size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i], levels[i - 1]) << i;
        if (c.skips) {
            EXPECT_GT(source->reads, int(levels.size()) * 3);
            EXPECT_GE(cam.droppedFrames(), uint64_t(source->reads) - levels.size() - 2);
            // Each delivery skips the frames made while the one before was being drawn.
            for (size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i], levels[i - 1] + 1) << i;
        }
    }
}

} // namespace
} // namespace veluna
