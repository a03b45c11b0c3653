// The whole try-on frame as the app runs it, on every device profile: one loop step that delivers
// a camera frame (the video surface takes it, the driver turns it into the tracker frame, tracks
// and redraws every shipped makeup area), then a full render of the try-on layers into a screen
// buffer of the device's size. A reference loop on the same frames detects the face afresh every
// frame (then fits and draws the same way), so the ratio shows what tracking saves.
//
// Every benchmark runs frames in rounds (repetitions, interleaved at random when run with
// --benchmark_enable_random_interleaving=true); a summary after the run prints, per loop, the
// median over rounds of the per-round medians, the pooled 99th percentile, the per-stage medians
// and the detect-every-frame ratio at both tracker sizes. Resident memory is reported as a counter.
//
// Run pinned to one core, e.g.:
//   taskset -c 3 build/bin/veluna_frame_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/facetracking/TrackerPort.h"
#include "platform/device/DeviceProfile.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"
#include "platform/display/Stage.h"
#include "platform/face/FaceTracker.h"
#include "platform/media/CameraRegistry.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr int FRAMES_PER_ROUND = 300;
// Frames run before a round is timed: textures load, the face is found and held.
constexpr int WARM_UP_FRAMES = 10;
// Every area the shipped deployment offers; lipstick and lip gloss exclude each other, and the
// gloss (colour and highlights) is the dearer of the two.
const std::vector<std::pair<std::string, std::string>> SHIPPED_AREAS = {
    {"lipgloss", "9E2A3A"}, {"eyeshadow", "6B4A7A"}, {"eyebrows", "4A3426"},
    {"blush", "D9667A"},    {"bronzer", "A86E47"},   {"foundation", "E0B291"}};

enum class Loop { Tracking, DetectEveryFrame };

// The platform tracker, forgetting the face before every frame: a full scan and a fresh fit each
// time, reported as the start of tracking so that the driver draws the makeup as usual.
class DetectEveryFrame : public TrackerPort {
public:
    bool ready() const override { return _tracker.ready(); }
    void setDetectionRegion(const RectF& r) override { _tracker.setDetectionRegion(r); }
    void setDetectionSettings(const FaceDetectionSettings& s) override {
        _tracker.setDetectionSettings(s);
    }
    void setTrackingSettings(const FaceTrackingSettings& s) override {
        _tracker.setTrackingSettings(s);
    }
    TrackerState update(const TrackerImage& frame, double timeMs) override {
        _tracker.reset();
        return _tracker.update(frame, timeMs);
    }
    TrackerState state() const override { return _tracker.state(); }
    const RectF& lastDetectedFace() const override { return _tracker.lastDetectedFace(); }
    const Shape68& landmarks() const override { return _tracker.landmarks(); }
    const HeadRotation& rotation() const override { return _tracker.rotation(); }

private:
    FaceTracker _tracker;
};

double residentMb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// The per-frame work after the loop step and before the render, each step timed on its own and
// summarised by name.
// FIXME: the bars' display tick belongs here once the screens with bars run in this benchmark:
// extraSteps().push_back({"display tick", [](TryOnSession& s) { ... }}) before the run.
struct FrameStep {
    std::string name;
    std::function<void(TryOnSession&)> run;
};
std::vector<FrameStep>& extraSteps() {
    static std::vector<FrameStep> steps;
    return steps;
}

struct Samples {
    std::vector<std::vector<double>> roundFrameMs; // one list per round
    std::map<std::string, std::vector<double>> stageMs;
    double rssMb = 0.0;
};
std::map<std::string, Samples>& results() {
    static std::map<std::string, Samples> r;
    return r;
}

std::string keyOf(const std::string& profile, Loop loop) {
    return profile + (loop == Loop::Tracking ? "" : " detect-every-frame");
}

void runFrame(benchmark::State& state, const std::string& profileName, Loop loop) {
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find(profileName);
    o.source = ASTRONAUT;
    if (loop == Loop::DetectEveryFrame)
        o.makeTracker = [] { return std::make_unique<DetectEveryFrame>(); };
    std::string error;
    auto session = TryOnSession::create(o, &error);
    if (!session) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (const auto& [area, colour] : SHIPPED_AREAS) session->applyMakeup(area, colour, 1.0);
    session->runFrames(WARM_UP_FRAMES);
    auto screen = BitmapData::create(o.profile.width, o.profile.height, false, 0xFF000000);
    auto held = [&] {
        TrackerState s = session->driver().trackerState();
        return s == TrackerState::Tracking || s == TrackerState::TrackingStart;
    };
    if (!held()) {
        state.SkipWithError("the tracker does not hold the face");
        return;
    }
    Samples& out = results()[keyOf(profileName, loop)];
    std::vector<double> frameMs, stepMs, renderMs, updateMs;
    std::map<std::string, std::vector<double>> extraMs;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        session->runFrames(1);
        stepMs.push_back(msSince(t0));
        updateMs.push_back(session->lastUpdateMs());
        for (const FrameStep& s : extraSteps()) {
            auto ts = std::chrono::steady_clock::now();
            s.run(*session);
            extraMs[s.name].push_back(msSince(ts));
        }
        auto tr = std::chrono::steady_clock::now();
        session->renderScreen(*screen);
        renderMs.push_back(msSince(tr));
        double ms = msSince(t0);
        frameMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (!held()) {
            state.SkipWithError("the tracker lost the face");
            break;
        }
    }
    if (frameMs.empty()) return;
    state.counters["median_ms"] = percentile(frameMs, 0.5);
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
    state.counters["update_ms"] = percentile(updateMs, 0.5);
    state.counters["render_ms"] = percentile(renderMs, 0.5);
    out.rssMb = std::max(out.rssMb, residentMb());
    state.counters["rss_mb"] = out.rssMb;
    out.roundFrameMs.push_back(frameMs);
    auto append = [&out](const std::string& name, const std::vector<double>& v) {
        auto& all = out.stageMs[name];
        all.insert(all.end(), v.begin(), v.end());
    };
    append("loop step", stepMs);
    append("driver update", updateMs);
    for (const auto& [name, v] : extraMs) append(name, v);
    append("render", renderMs);
    session.reset();
    CameraRegistry::instance().clear();
}

// The camera picture alone onto a screen of the profile's size, as the try-on screen places it:
// through the in-place resample (the app's path) or through Cairo's general transform.
void runCameraPicture(benchmark::State& state, const std::string& profileName, bool inPlace) {
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find(profileName);
    o.source = ASTRONAUT;
    std::string error;
    auto session = TryOnSession::create(o, &error);
    if (!session) {
        state.SkipWithError(error.c_str());
        return;
    }
    session->runFrames(2);
    auto stage = make<Stage>(o.profile.width, o.profile.height, 0x000000);
    auto video = make<Video>(session->cameraWidth(), session->cameraHeight());
    video->setMatrix(session->video().matrix());
    video->setFrame(session->video().frame());
    stage->addChild(video);
    BitmapData screen(o.profile.width, o.profile.height, false, 0xFF000000);
    Renderer::Options options;
    options.videoInPlace = inPlace;
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        Renderer::render(*stage, screen, options);
        ms.push_back(msSince(t0));
        state.SetIterationTime(ms.back() / 1000.0);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    session.reset();
    CameraRegistry::instance().clear();
}

struct Summary {
    double median = 0, p99 = 0;
};

Summary summarise(const Samples& s) {
    std::vector<double> medians, pooled;
    for (const auto& r : s.roundFrameMs) {
        medians.push_back(percentile(r, 0.5));
        pooled.insert(pooled.end(), r.begin(), r.end());
    }
    return {percentile(medians, 0.5), percentile(pooled, 0.99)};
}

void printSummary() {
    std::printf("\nWhole try-on frame, median of per-round medians (ms)\n");
    std::printf("%-34s %8s %8s %9s", "loop", "median", "p99", "p99/med");
    std::vector<std::string> stages = {"loop step", "driver update"};
    for (const FrameStep& s : extraSteps()) stages.push_back(s.name);
    stages.push_back("render");
    for (const auto& st : stages) std::printf(" %14s", st.c_str());
    std::printf(" %8s\n", "rss MB");
    for (const auto& [key, s] : results()) {
        if (s.roundFrameMs.empty()) continue;
        Summary m = summarise(s);
        std::printf("%-34s %8.2f %8.2f %9.2f", key.c_str(), m.median, m.p99, m.p99 / m.median);
        for (const auto& st : stages) {
            auto it = s.stageMs.find(st);
            std::printf(" %14.2f", it == s.stageMs.end() ? 0.0 : percentile(it->second, 0.5));
        }
        std::printf(" %8.1f\n", s.rssMb);
    }
    // The tracker sizes: 360 x 640 on the widescreen class, 480 x 640 on the narrow one.
    for (const char* profile : {"android-720", "ipad2"}) {
        auto a = results().find(keyOf(profile, Loop::Tracking));
        auto b = results().find(keyOf(profile, Loop::DetectEveryFrame));
        if (a == results().end() || b == results().end() || a->second.roundFrameMs.empty() ||
            b->second.roundFrameMs.empty())
            continue;
        double ours = summarise(a->second).median, ref = summarise(b->second).median;
        std::printf("detect-every-frame / tracking on %s: %.2f / %.2f ms = %.2fx\n", profile, ref,
                    ours, ref / ours);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The packaged configuration and textures are found from the project root.
    if (chdir(VELUNA_SOURCE_DIR) != 0) return 1;
    for (const DeviceProfile& p : DeviceProfile::all()) {
        benchmark::RegisterBenchmark(
            ("BM_Frame/" + p.name).c_str(),
            [name = p.name](benchmark::State& s) { runFrame(s, name, Loop::Tracking); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(FRAMES_PER_ROUND);
    }
    for (const char* profile : {"android-720", "ipad2"}) {
        benchmark::RegisterBenchmark((std::string("BM_DetectEveryFrame/") + profile).c_str(),
                                     [name = std::string(profile)](benchmark::State& s) {
                                         runFrame(s, name, Loop::DetectEveryFrame);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(FRAMES_PER_ROUND / 5);
    }
    for (const DeviceProfile& p : DeviceProfile::all())
        for (bool inPlace : {true, false})
            benchmark::RegisterBenchmark(
                ("BM_CameraPicture/" + p.name + (inPlace ? "/in_place" : "/general")).c_str(),
                [name = p.name, inPlace](benchmark::State& s) {
                    runCameraPicture(s, name, inPlace);
                })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(FRAMES_PER_ROUND / 3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
