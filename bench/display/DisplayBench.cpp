#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/core/EventLoop.h"
#include "platform/display/Bitmap.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Loader.h"
#include "platform/display/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

using namespace veluna;

// One 720 x 1280 screen: a full-screen picture, ten small vector nodes and one text field.
static void BM_RenderScreen(benchmark::State& state) {
    auto stage = make<Stage>(720, 1280, 0x000000);
    auto photo = BitmapData::create(720, 1280, Transparency::Opaque, 0xFF808080);
    for (int y = 0; y < 1280; y += 7) photo->fillRect({0, double(y), 720, 2}, 0xFF305070);
    stage->addChild(make<Bitmap>(photo, true));
    for (int i = 0; i < 10; ++i) {
        auto s = make<Shape>();
        s->graphics.beginFill(0x20A0E0 + i * 16, 0.8);
        s->graphics.drawCircle(0, 0, 30);
        s->graphics.drawRect(-10, -10, 20, 20);
        s->graphics.endFill();
        s->setPosition(60 + i * 60, 200 + i * 80);
        stage->addChild(s);
    }
    auto t = make<TextField>();
    t->setSize(28);
    t->setColor(0xFFFFFF);
    t->setText("No Matching Results");
    t->setAutoSize(AutoSize::Left);
    t->setPosition(40, 1100);
    stage->addChild(t);
    BitmapData screen(720, 1280, Transparency::Opaque);
    for (auto _ : state) {
        Renderer::render(*stage, screen);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_RenderScreen)->Unit(benchmark::kMillisecond);

// A screen of twelve tinted swatch textures, as a shade grid shows them every frame; the
// argument says whether the textures change between frames (each frame transforms them again).
static void BM_RenderTintedSwatches(benchmark::State& state) {
    bool changing = state.range(0) != 0;
    auto stage = make<Stage>(720, 1280, 0x000000);
    std::vector<std::shared_ptr<BitmapData>> textures;
    for (int i = 0; i < 12; ++i) {
        auto tex = BitmapData::create(160, 160, Transparency::Transparent, 0);
        for (int y = 0; y < 160; y += 3) tex->fillRect({0, double(y), 160, 2}, 0xC0FFFFFF);
        auto b = make<Bitmap>(tex, true);
        b->setTint(0x802040 + uint32_t(i) * 0x0A0C10);
        b->setPosition(40 + (i % 4) * 170, 200 + (i / 4) * 200);
        stage->addChild(b);
        textures.push_back(tex);
    }
    BitmapData screen(720, 1280, Transparency::Opaque);
    for (auto _ : state) {
        if (changing)
            for (auto& tex : textures) tex->setPixel32(0, 0, 0xFF000000);
        Renderer::render(*stage, screen);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_RenderTintedSwatches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 1280 x 720 camera frame turned upright into a 360 x 640 tracker frame, with smoothing.
static void frameTurn(benchmark::State& state, bool fast) {
    std::vector<uint32_t> frame(1280 * 720);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000 | uint32_t(i * 2654435761u);
    BitmapData tracker(360, 640, Transparency::Opaque);
    Matrix m{0, 0.5, -0.5, 0, 360, 0}; // quarter turn clockwise at half size
    auto* px = reinterpret_cast<const uint8_t*>(frame.data());
    for (auto _ : state) {
        if (fast) tracker.drawFrame(px, 1280, 720, 1280 * 4, m, true);
        else tracker.drawFrameReference(px, 1280, 720, 1280 * 4, m, true);
        benchmark::DoNotOptimize(tracker.data());
    }
}
static void BM_FrameQuarterTurnFast(benchmark::State& s) { frameTurn(s, true); }
static void BM_FrameQuarterTurnGeneral(benchmark::State& s) { frameTurn(s, false); }
BENCHMARK(BM_FrameQuarterTurnFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameQuarterTurnGeneral)->Unit(benchmark::kMillisecond);

// The camera picture onto the screen of each device profile, as the try-on screen draws it: the
// sensor frame (landscape) turned upright, mirrored and scaled to the screen's width, through the
// renderer (a Video node on a Stage), beside the same picture made with OpenCV (resize, then
// transpose) into a screen buffer. Arguments: screen width and height, sensor width and height,
// and the mirror (0: the front camera's transpose, 1: its turn the other way).
static Matrix cameraToScreen(int screenW, int sensorW, int sensorH, bool otherTurn) {
    const double s = double(screenW) / sensorH;
    // Sensor (x, y) to screen (s y, s x), or (s (H - y), s (W - x)) the other way round.
    if (!otherTurn) return {0, s, s, 0, 0, 0};
    return {0, -s, -s, 0, s * sensorH, s * sensorW};
}

static std::vector<uint32_t> sensorPicture(int w, int h) {
    std::vector<uint32_t> frame(size_t(w) * size_t(h));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000 | uint32_t(i * 2654435761u);
    return frame;
}

static void BM_CameraToScreen(benchmark::State& state) {
    const int sw = int(state.range(0)), sh = int(state.range(1));
    const int cw = int(state.range(2)), ch = int(state.range(3));
    auto stage = make<Stage>(sw, sh, 0x000000);
    auto video = make<Video>(cw, ch);
    video->setMatrix(cameraToScreen(sw, cw, ch, state.range(4) != 0));
    stage->addChild(video);
    std::vector<uint32_t> frame = sensorPicture(cw, ch);
    video->setFrame(reinterpret_cast<const uint8_t*>(frame.data()), cw, ch, cw * 4);
    BitmapData screen(sw, sh, Transparency::Opaque);
    for (auto _ : state) {
        Renderer::render(*stage, screen);
        benchmark::DoNotOptimize(screen.data());
    }
}

static void BM_CameraToScreenOpenCv(benchmark::State& state) {
    const int sw = int(state.range(0)), sh = int(state.range(1));
    const int cw = int(state.range(2)), ch = int(state.range(3));
    std::vector<uint32_t> frame = sensorPicture(cw, ch);
    cv::Mat sensor(ch, cw, CV_8UC4, frame.data());
    const double s = double(sw) / ch;
    const int turnedW = int(std::lround(cw * s)), turnedH = int(std::lround(ch * s));
    cv::Mat scaled;
    BitmapData screen(sw, sh, Transparency::Opaque);
    cv::Mat out(sh, sw, CV_8UC4, screen.data());
    // The screen shows the top of the turned picture when it is taller than the screen.
    cv::Mat shown = out(cv::Rect(0, 0, std::min(sw, turnedH), std::min(sh, turnedW)));
    cv::Mat turned;
    for (auto _ : state) {
        cv::Mat src = sensor;
        if (turnedW != cw) {
            cv::resize(sensor, scaled, cv::Size(turnedW, turnedH), 0, 0, cv::INTER_LINEAR);
            src = scaled;
        }
        if (shown.rows == src.cols && shown.cols == src.rows) {
            cv::transpose(src, shown);
        } else {
            cv::transpose(src, turned);
            turned(cv::Rect(0, 0, shown.cols, shown.rows)).copyTo(shown);
        }
        if (state.range(4) != 0) cv::flip(shown, shown, -1);
        benchmark::DoNotOptimize(screen.data());
    }
}

// android-720, iphone5, ipad2, android-1080, ipad-retina; android-720 also turned the other way.
static void cameraProfiles(benchmark::internal::Benchmark* b) {
    b->ArgNames({"screenW", "screenH", "sensorW", "sensorH", "other"});
    b->Args({720, 1280, 1280, 720, 0});
    b->Args({720, 1280, 1280, 720, 1});
    b->Args({640, 1136, 1280, 720, 0});
    b->Args({768, 1024, 640, 480, 0});
    b->Args({1080, 1920, 1280, 720, 0});
    b->Args({1536, 2048, 640, 480, 0});
}
BENCHMARK(BM_CameraToScreen)->Apply(cameraProfiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraToScreenOpenCv)->Apply(cameraProfiles)->Unit(benchmark::kMillisecond);

// The try-on screen's display tick with its bars: the camera picture (android-720, a quarter turn
// at scale 1) under kept pictures of the bars, each mostly clear: a full-height menu with an
// opaque panel down its left side and a translucent bar along the bottom, and a top bar.
static void BM_KeptBarsOverCamera(benchmark::State& state) {
    const int sw = 720, sh = 1280, cw = 1280, ch = 720;
    auto stage = make<Stage>(sw, sh, 0x000000);
    auto video = make<Video>(cw, ch);
    video->setMatrix(cameraToScreen(sw, cw, ch, false));
    stage->addChild(video);
    std::vector<uint32_t> frame = sensorPicture(cw, ch);
    video->setFrame(reinterpret_cast<const uint8_t*>(frame.data()), cw, ch, cw * 4);
    auto menu = make<Sprite>();
    menu->graphics.beginFill(0x2A1026, 1.0);
    menu->graphics.drawRect(0, 0, 300, sh);
    menu->graphics.endFill();
    menu->graphics.beginFill(0x2A1026, 0.6);
    menu->graphics.drawRect(0, sh - 160, sw, 160);
    menu->graphics.endFill();
    menu->cacheAsBitmap = true;
    auto top = make<Sprite>();
    top->graphics.beginFill(0xFFFFFF, 0.85);
    top->graphics.drawRoundRect(20, 20, sw - 40, 90, 24, 24);
    top->graphics.endFill();
    top->cacheAsBitmap = true;
    stage->addChild(menu);
    stage->addChild(top);
    BitmapData screen(sw, sh, Transparency::Opaque);
    Renderer::render(*stage, screen);
    for (auto _ : state) {
        Renderer::render(*stage, screen);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_KeptBarsOverCamera)->Unit(benchmark::kMillisecond);

// The try-on layers' makeup pictures on a large screen: six translucent pictures aligned with
// the screen (soft blobs with clear margins, as the makeup warp leaves them), each on whole
// pixels under a holder faded to 0.8, composited over the screen's pixels; the argument picks the
// direct composite (1) or Cairo's (0). Screen width and height in the next two arguments.
static void BM_ScreenLayers(benchmark::State& state) {
    const int sw = int(state.range(1)), sh = int(state.range(2));
    auto root = make<Sprite>();
    const int sizes[6][2] = {{620, 380}, {300, 200}, {300, 200},
                             {420, 160}, {560, 700}, {240, 120}};
    for (int k = 0; k < 6; ++k) {
        const int w = sizes[k][0], h = sizes[k][1];
        auto pic = BitmapData::create(w, h, Transparency::Transparent, 0);
        uint32_t* px = pic->data();
        for (int y = 8; y < h - 8; ++y)
            for (int x = 8; x < w - 8; ++x) {
                const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
                const double v = std::max(0.0, 1.0 - dx * dx - dy * dy);
                const uint32_t a = uint32_t(std::lround(v * 200));
                px[size_t(y) * size_t(w) + size_t(x)] =
                    a << 24 | (a * 9 / 10) << 16 | (a / 3) << 8 | (a / 2);
            }
        auto holder = make<Sprite>();
        holder->setAlpha(0.8);
        auto image = make<Bitmap>(pic, true);
        image->setMatrix(Matrix::translation(40 + 70 * k, 300 + 150 * k));
        holder->addChild(image);
        root->addChild(holder);
    }
    BitmapData screen(sw, sh, Transparency::Opaque, 0xFF406080);
    Renderer::Options options;
    options.picturesInPlace = state.range(0) != 0;
    for (auto _ : state) {
        Renderer::render(*root, screen, options);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_ScreenLayers)
    ->ArgNames({"direct", "screenW", "screenH"})
    ->Args({0, 1080, 1920})
    ->Args({1, 1080, 1920})
    ->Args({0, 1536, 2048})
    ->Args({1, 1536, 2048})
    ->Unit(benchmark::kMillisecond);

// A web picture of the largest size allowed (2048 x 2048), with enough detail to cost a real
// decoding. Decoding it is what one loop turn cost per fetched picture when it was decoded on
// the loop; the loop turn that now receives it only hands it to the worker.
static std::vector<uint8_t> webPicture() {
    auto b = BitmapData::create(2048, 2048, Transparency::Opaque, 0);
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x)
            b->setPixel32(x, y,
                          0xFF000000u | uint32_t((x * 7 + y * 13) & 255) << 16 |
                              uint32_t((x ^ y) & 255) << 8 | uint32_t((x * y) & 255));
    return *ImageCodec::encodePng(*b);
}

static void BM_DecodeWebPicture(benchmark::State& state) {
    const std::vector<uint8_t> png = webPicture();
    for (auto _ : state) benchmark::DoNotOptimize(ImageCodec::decode(png));
}
BENCHMARK(BM_DecodeWebPicture)->Unit(benchmark::kMillisecond);

static void BM_LoopTurnReceivingWebPicture(benchmark::State& state) {
    const std::vector<uint8_t> png = webPicture();
    EventLoop loop(EventLoop::ClockMode::Virtual);
    Loader::fetcher = [&](const std::string&, Loader::FetchReply reply) { reply(png); };
    for (auto _ : state) {
        state.PauseTiming();
        auto loader = std::make_shared<Loader>();
        loader->load("https://example.invalid/panel.png");
        state.ResumeTiming();
        loop.runReady(); // the turn that receives the body
        state.PauseTiming();
        loop.runUntil([&] { return !loader->loading(); }, 10000);
        if (!loader->loaded()) state.SkipWithError("the picture did not load");
        state.ResumeTiming();
    }
    Loader::fetcher = nullptr;
}
// A fixed count: the timed turn is so short that the default count would decode for minutes.
BENCHMARK(BM_LoopTurnReceivingWebPicture)->Iterations(20)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
