// The try-on frame (camera frame, tracking, makeup, drawing the screen) with every bar shown and
// the slide menu open, next to the same frame without them, on android-720, android-1080 and
// ipad-retina. The difference of the medians is what the bars and the menu cost per frame.
//
//     taskset -c 2 build/bin/bench_nav_frame --benchmark_repetitions=5

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/controller/Controller.h"
#include "app/model/ScreenMetrics.h"
#include "app/nav/BarArt.h"
#include "app/nav/BottomNav.h"
#include "app/nav/SlideNav.h"
#include "app/nav/TopNav.h"
#include "app/view/View.h"
#include "platform/device/Device.h"
#include "platform/display/BitmapData.h"
#include "platform/media/CameraRegistry.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

enum class Bars { None, Cached, Redrawn };

void runFrame(benchmark::State& state, const char* profile, Bars mode) {
    const bool withBars = mode != Bars::None;
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find(profile);
    o.source = ASTRONAUT;
    Device::reset(o.profile);
    auto created = TryOnSession::create(o);
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    auto session = std::move(*created);
    session->applyMakeup("lipstick", "81202C", 1.0);
    session->runFrames(5);

    Model& model = session->model();
    model.project = "Veluna";
    const double W = o.profile.width, H = o.profile.height;
    model.navHeight = ScreenMetrics::navHeightFor(W, o.profile.dpi);
    model.swatchSize = ScreenMetrics::swatchSizeFor(model.navHeight);
    Controller controller(model, VELUNA_SOURCE_DIR "/configs");
    std::vector<std::shared_ptr<Node>> bars;
    if (withBars) {
        auto bottom = std::make_shared<BottomNav>(model, controller);
        auto top = std::make_shared<TopNav>(model, controller);
        // The product bar's backdrop, one swatch size high above the bottom bar.
        auto product = std::make_shared<Sprite>();
        auto productBg = std::make_shared<Shape>();
        double ph = controller.inchesToPixels(model.swatchSize);
        BarArt::drawBackdrop(*productBg, W, ph, BarArt::Edge::Top);
        product->addChild(productBg);
        product->setY(H - bottom->barHeight() - ph);
        product->cacheAsBitmap = true;
        auto menu = std::make_shared<SlideNav>(model, controller);
        menu->setX(0);
        menu->btnSwipe->visible = true;
        bars = {bottom, top, product, menu};
        for (auto& b : bars) {
            // The redrawn variant shows what the kept pictures save.
            if (mode == Bars::Redrawn) b->cacheAsBitmap = false;
            session->stage().addChild(b);
        }
    }
    BitmapData screen(int(W), int(H), Transparency::Opaque, 0xFF000000);
    std::vector<double> times, renders, cpus, renderCpus;
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    // This thread's CPU time: on a shared machine it leaves out the time the core was given to
    // other processes, which wall time counts.
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        auto t0 = Clock::now();
        const double c0 = cpuMs();
        session->runFrames(1);
        auto t1 = Clock::now();
        const double c1 = cpuMs();
        session->renderScreen(screen);
        renders.push_back(since(t1));
        renderCpus.push_back(cpuMs() - c1);
        cpus.push_back(cpuMs() - c0);
        double ms = since(t0);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    for (auto& b : bars) b->removeFromParent();
    if (!times.empty()) {
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        state.counters["median_ms"] = median(times);
        state.counters["cpu_ms"] = median(cpus);
        // The drawing of the screen alone, where the bars' cost shows without the tracker's noise.
        state.counters["render_ms"] = median(renders);
        state.counters["render_cpu_ms"] = median(renderCpus);
    }
    session.reset();
    CameraRegistry::instance().clear();
}

void BM_Android720(benchmark::State& s) { runFrame(s, "android-720", Bars::None); }
void BM_Android720Bars(benchmark::State& s) { runFrame(s, "android-720", Bars::Cached); }
void BM_Android720BarsRedrawn(benchmark::State& s) { runFrame(s, "android-720", Bars::Redrawn); }
void BM_Android1080(benchmark::State& s) { runFrame(s, "android-1080", Bars::None); }
void BM_Android1080Bars(benchmark::State& s) { runFrame(s, "android-1080", Bars::Cached); }
void BM_Android1080BarsRedrawn(benchmark::State& s) { runFrame(s, "android-1080", Bars::Redrawn); }
void BM_IpadRetina(benchmark::State& s) { runFrame(s, "ipad-retina", Bars::None); }
void BM_IpadRetinaBars(benchmark::State& s) { runFrame(s, "ipad-retina", Bars::Cached); }
void BM_IpadRetinaBarsRedrawn(benchmark::State& s) { runFrame(s, "ipad-retina", Bars::Redrawn); }

} // namespace

// Pairs of the same frame without bars, with kept bars, and with bars drawn anew every frame.
#define FRAME_BENCH(name)                                                                          \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120)
FRAME_BENCH(BM_Android720);
FRAME_BENCH(BM_Android720Bars);
FRAME_BENCH(BM_Android1080);
FRAME_BENCH(BM_Android1080Bars);
FRAME_BENCH(BM_IpadRetina);
FRAME_BENCH(BM_IpadRetinaBars);
FRAME_BENCH(BM_Android720BarsRedrawn);
FRAME_BENCH(BM_Android1080BarsRedrawn);
FRAME_BENCH(BM_IpadRetinaBarsRedrawn);

BENCHMARK_MAIN();
