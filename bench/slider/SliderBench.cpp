// The try-on frame (camera picture into the tracker frame, tracking, compositor with lipstick) on
// the astronaut portrait, with the intensity slider idle and with its knob being dragged: the
// finger moves on every frame, so the intensity is written on every display tick and the lipstick
// is drawn at a new strength each frame. Reports the median of the driver's update and of the
// whole frame (the loop's turn, slider ticks included) for android-720 and ipad2.
//
// The interleaved runs take idle and dragged frames in turn in one session and give their ratio.
//
//     taskset -c 2 build/bin/veluna_slider_bench --benchmark_repetitions=5

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/controller/Controller.h"
#include "app/slider/Slider.h"
#include "platform/input/InputManager.h"
#include "platform/media/CameraRegistry.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// CPU time of this thread: on a shared machine the wall clock also counts other programs' turns.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A try-on session on the portrait wearing lipstick, with the slider over it at 200, after a few
// frames to find the face.
struct SliderScene {
    std::unique_ptr<TryOnSession> session;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<InputManager> input;
    std::shared_ptr<Slider> slider;

    ~SliderScene() {
        if (slider) slider->removeFromParent();
        slider.reset();
        input.reset();
        controller.reset();
        session.reset();
        CameraRegistry::instance().clear();
    }
};

std::unique_ptr<SliderScene> openScene(benchmark::State& state, const char* profile) {
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find(profile);
    o.source = ASTRONAUT;
    auto created = TryOnSession::create(o);
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return nullptr;
    }
    auto scene = std::make_unique<SliderScene>();
    scene->session = std::move(*created);
    TryOnSession& session = *scene->session;
    Model& model = session.model();
    model.screenRect = {0, 0, double(o.profile.width), double(o.profile.height)};
    scene->controller =
        std::make_unique<Controller>(model, Controller::defaultConfigDir(), &session.loop());
    auto stage = std::static_pointer_cast<Stage>(session.stage().shared_from_this());
    scene->input = std::make_unique<InputManager>(stage, double(o.profile.dpi));
    const double w = o.profile.width, h = o.profile.height;
    scene->slider =
        make<Slider>(model, *scene->controller, Rect{w * 0.82, h * 0.06, w * 0.18, h * 0.8});
    stage->addChild(scene->slider);
    session.applyMakeup("lipstick", "81202C", 1.0);
    model.currentMakeup = "lipstick";
    scene->slider->setDraggerX(200);
    session.runFrames(5);
    return scene;
}

void runFrame(benchmark::State& state, const char* profile, bool dragging) {
    auto scene = openScene(state, profile);
    if (!scene) return;
    TryOnSession* session = scene->session.get();
    InputManager& input = *scene->input;
    const std::shared_ptr<Slider>& slider = scene->slider;
    if (session->driver().trackerState() != TrackerState::Tracking) {
        state.SkipWithError("the tracker does not hold the face");
        return;
    }

    const Point knob = slider->dragger()->localToGlobal({0, 0});
    // Small strokes either side of 200, so the lipstick stays near the idle run's strength.
    const double reach = 20 * slider->artScale();
    if (dragging) input.touchDown(1, knob.x, knob.y, session->loop().now());
    std::vector<double> updates, frames, cpus;
    int i = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuMs();
        auto start = std::chrono::steady_clock::now();
        if (dragging)
            input.touchMove(1, knob.x + (i++ % 2 ? reach : -reach), knob.y, session->loop().now());
        session->runFrames(1);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const double cpu = threadCpuMs() - cpuStart;
        updates.push_back(session->lastUpdateMs());
        frames.push_back(ms);
        cpus.push_back(cpu);
        state.SetIterationTime(cpu / 1000.0);
    }
    if (session->driver().trackerState() != TrackerState::Tracking)
        state.SkipWithError("the tracker lost the face");
    if (dragging && !slider->dragging()) state.SkipWithError("the knob was not held");
    if (dragging) input.touchUp(1, knob.x, knob.y, session->loop().now());
    state.counters["update_median_ms"] = median(updates);
    state.counters["frame_median_ms"] = median(frames);
    state.counters["frame_cpu_median_ms"] = median(cpus);
}

// Blocks of idle frames and of dragged frames taken in turn in one session, so that both see
// the same machine load; reports both medians and their ratio.
void runInterleaved(benchmark::State& state, const char* profile) {
    auto scene = openScene(state, profile);
    if (!scene) return;
    TryOnSession* session = scene->session.get();
    InputManager& input = *scene->input;
    const std::shared_ptr<Slider>& slider = scene->slider;
    const Point knob = slider->dragger()->localToGlobal({0, 0});
    const double reach = 20 * slider->artScale();
    constexpr int BLOCK = 10;
    std::vector<double> idle, dragged;
    int i = 0;
    for (auto _ : state) {
        const bool drag = (i / BLOCK) % 2 == 1;
        const bool blockStart = i % BLOCK == 0;
        if (blockStart && drag) input.touchDown(1, knob.x, knob.y, session->loop().now());
        if (blockStart && !drag && i > 0) input.touchUp(1, knob.x, knob.y, session->loop().now());
        const double cpuStart = threadCpuMs();
        if (drag)
            input.touchMove(1, knob.x + (i % 2 ? reach : -reach), knob.y, session->loop().now());
        session->runFrames(1);
        const double cpu = threadCpuMs() - cpuStart;
        (drag ? dragged : idle).push_back(cpu);
        state.SetIterationTime(cpu / 1000.0);
        ++i;
    }
    if (session->driver().trackerState() != TrackerState::Tracking)
        state.SkipWithError("the tracker lost the face");
    const double a = median(idle), b = median(dragged);
    state.counters["idle_cpu_median_ms"] = a;
    state.counters["dragging_cpu_median_ms"] = b;
    state.counters["dragging_over_idle"] = a > 0 ? b / a : 0;
}

void BM_FrameIdleWide(benchmark::State& s) { runFrame(s, "android-720", false); }
void BM_FrameDraggingWide(benchmark::State& s) { runFrame(s, "android-720", true); }
void BM_FrameIdleNarrow(benchmark::State& s) { runFrame(s, "ipad2", false); }
void BM_FrameDraggingNarrow(benchmark::State& s) { runFrame(s, "ipad2", true); }
void BM_InterleavedWide(benchmark::State& s) { runInterleaved(s, "android-720"); }
void BM_InterleavedNarrow(benchmark::State& s) { runInterleaved(s, "ipad2"); }

} // namespace

BENCHMARK(BM_FrameIdleWide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_FrameDraggingWide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_FrameIdleNarrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_FrameDraggingNarrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK(BM_InterleavedWide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_InterleavedNarrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

BENCHMARK_MAIN();
