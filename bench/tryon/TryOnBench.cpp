// The driver's whole per-frame update (camera picture into the tracker frame, tracking, compositor
// with lipstick) in the tracking state (the astronaut portrait) and in the face detection state (a
// picture without a face), for both device classes: android-720 (360 x 640 tracker frame) and
// ipad2 (480 x 640). Reports the median and 99th percentile of the update and the resident memory.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/display/ImageCodec.h"
#include "platform/media/CameraRegistry.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

std::string faceFreePicture() {
    static std::string path;
    if (path.empty()) {
        BitmapData pic(512, 512, Transparency::Opaque, 0xFF808080);
        for (int y = 0; y < 512; y += 32)
            for (int x = (y / 32) % 2 * 32; x < 512; x += 64)
                pic.fillRect({double(x), double(y), 32, 32}, 0xFF303030);
        path = "/tmp/veluna_bench_noface.png";
        if (auto saved = ImageCodec::saveFile(pic, path); !saved)
            std::fprintf(stderr, "no-face picture: %s\n", saved.error().c_str());
    }
    return path;
}

// Takes the kB figure after "VmRSS:" and divides it by 1024; the result is 0 when the file or that
// entry cannot be read.
double residentMb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void runUpdate(benchmark::State& state, const char* profile, bool withFace) {
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find(profile);
    o.source = withFace ? ASTRONAUT : faceFreePicture();
    auto created = TryOnSession::create(o);
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    auto session = std::move(*created);
    session->applyMakeup("lipstick", "81202C", 1.0);
    session->runFrames(5);
    TrackerState expected = withFace ? TrackerState::Tracking : TrackerState::FaceDetection;
    if (session->driver().trackerState() != expected) {
        state.SkipWithError("the tracker is not in the state this benchmark measures");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        session->runFrames(1);
        if (session->driver().trackerState() != expected) {
            state.SkipWithError("the tracker left the measured state");
            break;
        }
        times.push_back(session->lastUpdateMs());
        state.SetIterationTime(session->lastUpdateMs() / 1000.0);
    }
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["rss_mb"] = residentMb();
    session.reset();
    CameraRegistry::instance().clear();
}

void BM_TrackingWide(benchmark::State& s) { runUpdate(s, "android-720", true); }
void BM_TrackingNarrow(benchmark::State& s) { runUpdate(s, "ipad2", true); }
void BM_DetectionWide(benchmark::State& s) { runUpdate(s, "android-720", false); }
void BM_DetectionNarrow(benchmark::State& s) { runUpdate(s, "ipad2", false); }

} // namespace

BENCHMARK(BM_TrackingWide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_TrackingNarrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
// With 100 samples the 99th percentile is index 99, the slowest update.
BENCHMARK(BM_DetectionWide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_DetectionNarrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

BENCHMARK_MAIN();
