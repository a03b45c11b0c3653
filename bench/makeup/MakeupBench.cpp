// Per-frame cost of the makeup renderers: one draw from the landmarks plus rendering the
// renderers over the camera picture as the try-on screen does. The renderers draw in face space
// (480 x 640 on 4:3 screens, 720 x 1280 on widescreen ones) and the screen shows face space scaled
// by screen width / camera height, so the canvas is the device screen: a 768 x 1024 tablet draws
// the 480 x 640 face space at 1.6, a 720 x 1280 phone draws face space at 1, a 640 x 1136 phone at
// 0.89. Each case runs on a level face and on one turned by 6 degrees, as a tracked head usually
// is: a turned layer is resampled through a rotation, a level one only scaled. Run from the
// repository root (the textures load from configs/) on one core. Frame to frame the face moves by
// a third of a pixel, as a tracked face does, so no draw can reuse the last one's work. BM_Draw
// times the texture areas' draw alone (their resample on a turned face), BM_Warp the foundation's
// resample by the four-channel warp and by the alpha warp side by side:
//   taskset -c 0 veluna_bench_makeup --benchmark_repetitions=9 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/makeup/Blush.h"
#include "app/makeup/Bronzer.h"
#include "app/makeup/Eyebrows.h"
#include "app/makeup/Eyeliner.h"
#include "app/makeup/Eyeshadow.h"
#include "app/makeup/Foundation.h"
#include "app/makeup/Lipgloss.h"
#include "app/makeup/Lipstick.h"
#include "app/makeup/TextureRenderer.h"
#include "app/makeup/TextureWarp.h"
#include "app/model/Model.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"

namespace veluna {
namespace {

// A level frontal face (eye tops 126 apart) in a 480 x 640 face space, scaled for others.
std::vector<Point> face(double scale) {
    std::vector<Point> p(68);
    const Point left[] = {{100, 290}, {104, 350}, {112, 395}, {124, 438},
                          {142, 478}, {166, 512}, {200, 540}, {240, 552}};
    for (int i = 0; i < 8; ++i) {
        p[i] = left[i];
        p[14 - i] = {480 - left[i].x, left[i].y};
    }
    const Point brow[] = {{120, 250}, {145, 232}, {180, 228}, {212, 238}, {181, 243}, {146, 246}};
    const Point eye[] = {{148, 282}, {177, 271}, {207, 284}, {177, 294}, {177, 283}};
    for (int i = 0; i < 6; ++i) {
        p[21 + i] = brow[i];
        p[15 + i] = {480 - brow[i].x, brow[i].y};
    }
    for (int i = 0; i < 5; ++i) {
        p[27 + i] = eye[i];
        p[32 + i] = {480 - eye[i].x, eye[i].y};
    }
    const Point nose[] = {{222, 290}, {219, 330}, {208, 360}, {225, 372}};
    for (int i = 0; i < 4; ++i) {
        p[37 + i] = nose[i];
        p[45 - i] = {480 - nose[i].x, nose[i].y};
    }
    p[41] = {240, 376};
    const Point lip[] = {{196, 425}, {210, 415}, {226, 409}, {240, 413}, {254, 409}, {270, 415},
                         {284, 425}, {272, 440}, {258, 447}, {240, 449}, {222, 447}, {208, 440},
                         {212, 427}, {240, 429}, {268, 427}, {268, 425}, {240, 425}, {212, 425}};
    for (int i = 0; i < 18; ++i) p[48 + i] = lip[i];
    for (Point& q : p) q = q * scale;
    return p;
}

Value entry(const char* color, double intensity) {
    return Value::list({Value::list({Value(color)}), Value(intensity), Value(1), Value("")});
}

struct Device {
    int width, height; // the screen
    bool widescreen;
    double faceScale; // face space over the 480 x 640 face of face()
    int cameraHeight; // the face-space width: the screen shows face space scaled by width / this
    const char* label;
};
// 4:3 devices: 480 x 640 face space; widescreen: 720 x 1280 face space (the points scaled 1.5).
const Device DEVICES[] = {{768, 1024, false, 1.0, 480, "768x1024"},
                          {720, 1280, true, 1.5, 720, "720x1280"},
                          {640, 1136, true, 1.5, 720, "640x1136"}};

// The renderers' parent as the try-on screen has it: face space scaled to the screen.
std::shared_ptr<Node> screenLayer(const Device& d) {
    auto layer = std::make_shared<Node>();
    layer->setScale(double(d.width) / d.cameraHeight);
    return layer;
}

bool texturesLoaded(const Node& layers) {
    for (const auto& child : layers.children()) {
        auto* t = dynamic_cast<const TextureRenderer*>(child.get());
        if (t && !t->texture()) return false;
    }
    return true;
}

using Factory = std::function<std::shared_ptr<MakeupRenderer>(Model&)>;
template <class T> Factory factory() {
    return [](Model& m) { return std::make_shared<T>(m); };
}

struct Product {
    const char* name;
    Factory create;
    const char* color;
};
const Product PRODUCTS[] = {
    {"lipstick", factory<Lipstick>(), "C01030"},   {"lipgloss", factory<Lipgloss>(), "C01030"},
    {"eyeshadow", factory<Eyeshadow>(), "6030A0"}, {"eyebrows", factory<Eyebrows>(), "3A2A20"},
    {"blush", factory<Blush>(), "E04060"},         {"foundation", factory<Foundation>(), "E0B090"},
    {"bronzer", factory<Bronzer>(), "A06030"},     {"eyeliner", factory<Eyeliner>(), "101010"},
};

// The same face turned by `degrees` about the middle of its eyes, as a tracked head usually is.
std::vector<Point> turned(std::vector<Point> p, double degrees) {
    const double r = degrees * 3.14159265358979 / 180.0;
    const Point c = (p[29] + p[34]) * 0.5;
    for (Point& q : p) {
        const Point d = q - c;
        q = {c.x + d.x * std::cos(r) - d.y * std::sin(r),
             c.y + d.x * std::sin(r) + d.y * std::cos(r)};
    }
    return p;
}

// The points a third of a pixel to the right and down.
std::vector<Point> nudged(std::vector<Point> p) {
    for (Point& q : p) q = q + Point{1.0 / 3.0, 1.0 / 3.0};
    return p;
}

void setUp(Model& model, const Device& d, double degrees = 0.0) {
    model.project = "Veluna";
    model.isWidescreen = d.widescreen;
    model.screenRect = {0, 0, double(d.width), double(d.height)};
    model.pts = turned(face(d.faceScale), degrees);
}

// The product and device a benchmark's first two arguments name, on the face turned by the
// third: its renderer in the device's screen layer. False (the benchmark skipped) when the
// textures are missing.
bool setUpProduct(benchmark::State& state, Model& model, std::shared_ptr<MakeupRenderer>& renderer,
                  std::shared_ptr<Node>& layers) {
    setUp(model, DEVICES[state.range(1)], double(state.range(2)));
    renderer = PRODUCTS[state.range(0)].create(model);
    layers = screenLayer(DEVICES[state.range(1)]);
    layers->addChild(renderer);
    if (texturesLoaded(*layers)) return true;
    state.SkipWithError("textures missing: run from the repository root");
    return false;
}

// One product: draw plus render over a copy of the camera picture, per frame.
void BM_Product(benchmark::State& state) {
    const Product& product = PRODUCTS[state.range(0)];
    const Device& device = DEVICES[state.range(1)];
    Model model;
    std::shared_ptr<MakeupRenderer> renderer;
    std::shared_ptr<Node> layers;
    if (!setUpProduct(state, model, renderer, layers)) return;
    const auto camera =
        BitmapData::create(device.width, device.height, Transparency::Opaque, 0xFFB08070);
    auto target = BitmapData::create(device.width, device.height, Transparency::Opaque, 0xFF000000);
    const Value e = entry(product.color, 1.1);
    const std::vector<Point> still = model.pts, moved = nudged(model.pts);
    bool odd = false;
    for (auto _ : state) {
        target->copyPixels(*camera, camera->rect(), {0, 0});
        model.pts = (odd = !odd) ? moved : still;
        renderer->draw(e);
        Renderer::render(*layers, *target);
        benchmark::DoNotOptimize(target->data());
    }
    state.SetLabel(std::string(product.name) + " " + device.label + " turned " +
                   std::to_string(state.range(2)));
}

// One product's draw alone, without the render: on a turned face this is the resample of its
// texture layers into their screen pictures, which the render then only blends.
void BM_Draw(benchmark::State& state) {
    const Product& product = PRODUCTS[state.range(0)];
    const Device& device = DEVICES[state.range(1)];
    Model model;
    std::shared_ptr<MakeupRenderer> renderer;
    std::shared_ptr<Node> layers;
    if (!setUpProduct(state, model, renderer, layers)) return;
    const Value e = entry(product.color, 1.1);
    const std::vector<Point> still = model.pts, moved = nudged(model.pts);
    bool odd = false;
    for (auto _ : state) {
        model.pts = (odd = !odd) ? moved : still;
        renderer->draw(e);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(product.name) + " draw " + device.label + " turned " +
                   std::to_string(state.range(2)));
}

// The foundation's texture (the largest layer) resampled as the 720 x 1280 screen shows it on a
// face turned by 6 degrees, each frame a third of a pixel away from the last: the four-channel
// warp of the tinted picture (0) against the alpha warp the renderers use (1), in one run.
void BM_Warp(benchmark::State& state) {
    Model model;
    setUp(model, DEVICES[1], 6.0);
    Foundation foundation(model);
    if (!foundation.texture()) {
        state.SkipWithError("textures missing: run from the repository root");
        return;
    }
    foundation.draw(entry("E0B090", 1.1));
    const BitmapData& tinted = *foundation.tintedTexture();
    const makeup::AlphaPicture alpha(tinted);
    makeup::AlphaColors colors{};
    for (uint32_t a = 1; a < 256; ++a)
        colors[a] = a << 24 | (0xE0 * a / 255) << 16 | (0xB0 * a / 255) << 8 | (0x90 * a / 255);
    const Matrix still = foundation.holder(0)->getChildAt(0)->concatenatedMatrix();
    const Matrix moved = still.then(Matrix::translation(1.0 / 3.0, 1.0 / 3.0));
    const Rect box = makeup::warpBox(tinted, moved).united(makeup::warpBox(tinted, still));
    BitmapData target(int(box.width) + 64, int(box.height) + 64, Transparency::Transparent, 0);
    makeup::WarpedRows rows;
    bool odd = false;
    for (auto _ : state) {
        const Matrix& m = (odd = !odd) ? moved : still;
        const Matrix local = m.then(Matrix::translation(-box.x, -box.y));
        const Rect b = makeup::warpBox(tinted, local);
        if (state.range(0) == 0) makeup::warpInto(tinted, local, b, target);
        else makeup::warpAlphaInto(alpha, local, b, colors, target, rows);
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 0 ? "foundation four-channel warp" : "foundation alpha warp");
}

// The seven shipped areas at once (lip gloss hidden by the lipstick as the compositor does),
// drawn and rendered as one layer tree.
void BM_ShippedAreas(benchmark::State& state) {
    const Device& device = DEVICES[state.range(0)];
    Model model;
    setUp(model, device, double(state.range(1)));
    auto layers = screenLayer(device);
    std::vector<std::pair<std::shared_ptr<MakeupRenderer>, Value>> drawn;
    for (const Product& p : PRODUCTS) {
        if (std::string(p.name) == "eyeliner") continue;
        auto r = p.create(model);
        layers->addChild(r);
        if (std::string(p.name) == "lipgloss") continue; // applied lipstick keeps the gloss hidden
        drawn.emplace_back(r, entry(p.color, 1.1));
    }
    if (!texturesLoaded(*layers)) {
        state.SkipWithError("textures missing: run from the repository root");
        return;
    }
    const auto camera =
        BitmapData::create(device.width, device.height, Transparency::Opaque, 0xFFB08070);
    auto target = BitmapData::create(device.width, device.height, Transparency::Opaque, 0xFF000000);
    const std::vector<Point> still = model.pts, moved = nudged(model.pts);
    bool odd = false;
    for (auto _ : state) {
        target->copyPixels(*camera, camera->rect(), {0, 0});
        model.pts = (odd = !odd) ? moved : still;
        for (auto& [r, e] : drawn) r->draw(e);
        Renderer::render(*layers, *target);
        benchmark::DoNotOptimize(target->data());
    }
    state.SetLabel(std::string("7 areas ") + device.label + " turned " +
                   std::to_string(state.range(1)));
}

BENCHMARK(BM_Product)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1, 2}, {0, 6}})
    ->Unit(benchmark::kMicrosecond);
// The texture areas: eyeshadow, eyebrows, blush, foundation, bronzer.
BENCHMARK(BM_Draw)->ArgsProduct({{2, 3, 4, 5, 6}, {0, 1, 2}, {6}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Warp)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShippedAreas)->ArgsProduct({{0, 1, 2}, {0, 6}})->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veluna

BENCHMARK_MAIN();
