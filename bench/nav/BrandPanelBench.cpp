// The brands panel with a flood of names: building its rows (what opening the menu costs) and
// drawing one frame of it open on android-720, with every name of the answer kept (as the list
// was before it had a cap) next to what the app keeps of the same answer (WebApi::parseBrands).
//
//     taskset -c 2 build/bin/bench_brand_panel --benchmark_repetitions=5
//         --benchmark_enable_random_interleaving=true

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/brand/BrandScroller.h"
#include "app/model/Model.h"
#include "app/utils/WebApi.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"
#include "platform/display/Sprite.h"

using namespace veluna;

namespace {

constexpr int W = 720, H = 1280;

std::string answer(int names) {
    std::string json = R"({"brands":[)";
    for (int i = 0; i < names; ++i)
        json += (i ? ",\"Brand " : "\"Brand ") + std::to_string(i) + '"';
    return json + "]}";
}

std::vector<std::string> kept(int names, bool capped) {
    if (capped) return WebApi::parseBrands(answer(names)).valueOr({});
    std::vector<std::string> all;
    for (int i = 0; i < names; ++i) all.push_back("Brand " + std::to_string(i));
    return all;
}

std::shared_ptr<BrandScroller> panel(Model& model) {
    auto list = make<BrandScroller>(model, Rect{0, 100, 400, H - 100.0}, "vertical", 400, 100);
    list->load(true);
    return list;
}

void BM_BuildRows(benchmark::State& state) {
    Model model(nullptr);
    model.brands = kept(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(panel(model));
    state.counters["rows"] = double(model.brands.size());
}

void BM_FrameWithPanelOpen(benchmark::State& state) {
    Model model(nullptr);
    model.brands = kept(int(state.range(0)), state.range(1) != 0);
    auto root = make<Sprite>();
    root->addChild(panel(model));
    BitmapData screen(W, H, Transparency::Opaque, 0xFF000000);
    for (auto _ : state) Renderer::render(*root, screen);
    state.counters["rows"] = double(model.brands.size());
}

// Arguments: names in the answer, and whether the app's cap applies (0: every name kept).
BENCHMARK(BM_BuildRows)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FrameWithPanelOpen)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

BENCHMARK_MAIN();
