// One frame of the capture screen: the measurement of the box under the target (with the frame
// handed to the video layer) and the drawing of the whole screen with the target, the results
// strip, the product bar and the top and bottom bars, on the phone and tablet profiles. Frames come
// from a still picture as the back camera; after the first one the same frame is measured again.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/color/ColorCapture.h"
#include "app/color/ColorScroller.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "app/model/ScreenMetrics.h"
#include "app/nav/BottomNav.h"
#include "app/nav/BottomSubnav.h"
#include "app/nav/TopNav.h"
#include "app/types/ShadeRecord.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceProfile.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Renderer.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"
#include "platform/media/CameraRegistry.h"

using namespace veluna;

namespace {

// Builds a complete capture screen from a profile name and then times work on it, with all set-up
// outside the timed loops. The screen fixture registers a generated picture as camera "0", sizes
// and stacks the nodes on a stage, and runs its virtual-clock loop once before timing. Both
// benchmarks then call the capture node's frame handler directly, and one also renders the stage.
// Their argument is an index into this array, so a new profile needs an entry here and another Arg
// on each benchmark.
const char* PROFILES[] = {"android-1080", "ipad-retina"};

std::string stillPicture() {
    std::string path =
        (std::filesystem::temp_directory_path() / "veluna-capture-bench.png").string();
    BitmapData picture(720, 1280, Transparency::Opaque, 0xFFC08040);
    for (int y = 0; y < 1280; y += 9) picture.fillRect({0, double(y), 720, 3}, 0xFF81202C);
    std::vector<uint8_t> png = ImageCodec::encodePng(picture).value();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

struct CaptureScreen {
    explicit CaptureScreen(const std::string& profileName)
        : profile(*DeviceProfile::find(profileName)) {
        Device::reset(profile);
        CameraRegistry::instance().clear();
        CameraRegistry::instance().setSource("0", stillPicture());
        model.project = "Veluna";
        model.screenRect = {0, 0, double(profile.width), double(profile.height)};
        model.isWidescreen = ScreenMetrics::isWidescreen(profile.width, profile.height);
        model.navHeight = ScreenMetrics::navHeightFor(profile.width, profile.dpi);
        model.swatchSize = ScreenMetrics::swatchSizeFor(model.navHeight);
        const double nav = controller.inchesToPixels(model.navHeight);
        const double bar = controller.inchesToPixels(model.swatchSize);
        const double side = bar * 1.25;
        Rect strip{profile.width - side, nav, side, profile.height - 2 * nav - bar};
        capture = make<ColorCapture>(model, controller, Rect{0, nav, strip.x, strip.height});
        stage->addChild(capture);
        scroller = make<ColorScroller>(strip, Scroller::Direction::Vertical, model, controller);
        std::vector<Value> shades;
        for (int i = 1; i <= 24; ++i)
            shades.push_back(*ShadeRecord::sanitize(
                Value::list({Value(i % 2 ? "81202C" : "C08040"), Value("Line"), Value("Shade"),
                             Value("Brand " + std::to_string(i)), Value(i), Value(i), Value(),
                             Value(0), Value("http://b"), Value("http://i"), Value("http://a")})));
        scroller->onSorted(shades);
        stage->addChild(scroller);
        Requests::Transport unanswered;
        unanswered.colorFromID = [](int64_t, Requests::ValueReply) {};
        subnav = make<BottomSubnav>(model, controller, Requests(std::move(unanswered)));
        subnav->load(BottomSubnav::PAGE_CAPTURE);
        stage->addChild(subnav);
        bottomNav = make<BottomNav>(model, controller);
        bottomNav->disableButtonsDuringCapture();
        stage->addChild(bottomNav);
        topNav = make<TopNav>(model, controller);
        stage->addChild(topNav);
        loop.runFor(100);
    }
    ~CaptureScreen() { CameraRegistry::instance().clear(); }

    EventLoop loop{EventLoop::ClockMode::Virtual};
    DeviceProfile profile;
    Model model;
    Controller controller{model, VELUNA_SOURCE_DIR "/configs", &loop};
    std::shared_ptr<Stage> stage = make<Stage>(profile.width, profile.height);
    InputManager input{stage, double(profile.dpi)};
    std::shared_ptr<ColorCapture> capture;
    std::shared_ptr<ColorScroller> scroller;
    std::shared_ptr<BottomSubnav> subnav;
    std::shared_ptr<BottomNav> bottomNav;
    std::shared_ptr<TopNav> topNav;
};

void BM_CaptureMeasure(benchmark::State& state) {
    CaptureScreen screen(PROFILES[state.range(0)]);
    state.SetLabel(PROFILES[state.range(0)]);
    if (!screen.capture->cameraRunning()) {
        state.SkipWithError("no camera");
        return;
    }
    for (auto _ : state) {
        screen.capture->onVideoFrame();
        benchmark::DoNotOptimize(screen.capture->hex());
    }
}
BENCHMARK(BM_CaptureMeasure)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CaptureFrame(benchmark::State& state) {
    CaptureScreen screen(PROFILES[state.range(0)]);
    state.SetLabel(PROFILES[state.range(0)]);
    if (!screen.capture->cameraRunning()) {
        state.SkipWithError("no camera");
        return;
    }
    BitmapData shown(screen.profile.width, screen.profile.height, Transparency::Opaque);
    for (auto _ : state) {
        screen.capture->onVideoFrame();
        Renderer::render(*screen.stage, shown);
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_CaptureFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
