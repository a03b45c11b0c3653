// The try-on frame with every makeup type applied, with and without the five accessories worn, at
// both tracker sizes: android-720 (360 x 640 tracker frame) and ipad2 (480 x 640). A frame is the
// driver's update (tracker frame, tracking, compositor) plus drawing the screen. Reports the
// medians of the update, the drawing and their sum; compare the pairs for the accessories' cost.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/media/CameraRegistry.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const char* MAKEUP = "eyeshadow,eyeliner,foundation,bronzer,lipstick,eyebrows,blush";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void runFrame(benchmark::State& state, const char* profile, bool accessories) {
    // Artwork paths are "configs/<project>/..." from the folder above configs/.
    std::filesystem::current_path(VELUNA_SOURCE_DIR);
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find(profile);
    o.source = ASTRONAUT;
    o.classes =
        std::string(MAKEUP) + (accessories ? ",hair,headwear,glasses,neckwear,earring" : "");
    o.wearDeployment = accessories;
    auto created = TryOnSession::create(o);
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    std::unique_ptr<TryOnSession> session = std::move(*created);
    for (const char* area :
         {"lipstick", "eyeshadow", "eyeliner", "eyebrows", "blush", "bronzer", "foundation"})
        session->applyMakeup(area, "81202C", 1.0);
    session->runFrames(15); // tracking settled, textures and artwork loaded
    if (session->driver().trackerState() != TrackerState::Tracking) {
        state.SkipWithError("the tracker is not tracking the portrait");
        return;
    }
    BitmapData screen(o.profile.width, o.profile.height, Transparency::Opaque, 0xFF000000);
    std::vector<double> update, draw, total;
    for (auto _ : state) {
        session->runFrames(1);
        auto start = std::chrono::steady_clock::now();
        session->renderScreen(screen);
        double drawMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        update.push_back(session->lastUpdateMs());
        draw.push_back(drawMs);
        total.push_back(session->lastUpdateMs() + drawMs);
        state.SetIterationTime(total.back() / 1000.0);
    }
    state.counters["update_ms"] = median(update);
    state.counters["draw_ms"] = median(draw);
    state.counters["frame_ms"] = median(total);
    session.reset();
    CameraRegistry::instance().clear();
}

void BM_MakeupWide(benchmark::State& s) { runFrame(s, "android-720", false); }
void BM_MakeupAndAccessoriesWide(benchmark::State& s) { runFrame(s, "android-720", true); }
void BM_MakeupNarrow(benchmark::State& s) { runFrame(s, "ipad2", false); }
void BM_MakeupAndAccessoriesNarrow(benchmark::State& s) { runFrame(s, "ipad2", true); }

} // namespace

BENCHMARK(BM_MakeupWide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_MakeupAndAccessoriesWide)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_MakeupNarrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_MakeupAndAccessoriesNarrow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

BENCHMARK_MAIN();
