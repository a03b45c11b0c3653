#pragma once
// Small helpers for the makeup render tests: a model with a tracked face, makeup entries, and
// rendering a renderer over a plain opaque background.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/makeup/TextureRenderer.h"
#include "app/model/Model.h"
#include "platform/core/Value.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"

#include "FaceFixture.h"

namespace veluna::testing {

constexpr uint32_t GREY = 0x808080;

// Makes a texture renderer of one kind on a model, for tables of areas.
using Factory = std::function<std::shared_ptr<TextureRenderer>(Model&)>;
template <class T> Factory factory() {
    return [](Model& m) { return std::make_shared<T>(m); };
}

inline void setUpModel(Model& model, std::vector<Point> pts = frontalFace()) {
    model.project = "Veluna";
    model.screenRect = {0, 0, 480, 640};
    model.pts = std::move(pts);
}

inline Value entry(const std::string& color, double intensity = 1.0) {
    return Value::list({Value::list({Value(color)}), Value(intensity), Value(7), Value("")});
}

inline std::shared_ptr<BitmapData> renderOver(const Node& node, uint32_t background = GREY,
                                              int width = 480, int height = 640) {
    auto picture =
        BitmapData::create(width, height, Transparency::Opaque, 0xFF000000u | background);
    Renderer::render(node, *picture);
    return picture;
}

inline uint32_t pixelAt(const BitmapData& b, const Point& p) {
    return b.getPixel(static_cast<int>(p.x), static_cast<int>(p.y));
}

// The largest difference of one channel between two 0xRRGGBB colours.
inline int colorDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {16, 8, 0}) {
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return d;
}

// `over` laid over `under` at opacity `alpha`, per channel.
inline uint32_t mix(uint32_t under, uint32_t over, double alpha) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(u + (o - u) * alpha)) << shift;
    }
    return out;
}

} // namespace veluna::testing
