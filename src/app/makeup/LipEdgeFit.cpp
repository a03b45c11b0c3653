#include "app/makeup/LipEdgeFit.h"

#include <algorithm>
#include <cmath>

#include "app/makeup/LabPixels.h"

namespace veluna::makeup {

namespace {

// The lightness counts half as much as the colour: shading moves it on the lip and the skin alike.
constexpr float LIGHTNESS_WEIGHT = 0.5f;
// Lip and skin closer than this (CIELAB units, weighted as above) are not told apart by colour.
constexpr float MIN_SEPARATION = 4.0f;
// Along the way from the skin's colour to the lip's, where a pixel starts and ends being lip.
// A lip's rim mixes with the skin, so a pixel a third of the way there is already lip.
constexpr float LIP_FROM = 0.0f;
constexpr float LIP_TO = 0.35f;
// Fewer reference pixels than this on either side leave the landmark shape as it is.
constexpr int MIN_PIXELS = 16;

// Box sums of radius r across and then down a w x h picture, in place (tmp is scratch).
void boxBlur(std::vector<float>& v, std::vector<float>& tmp, int w, int h, int r) {
    tmp.resize(v.size());
    for (int y = 0; y < h; ++y) {
        const float* in = v.data() + size_t(y) * size_t(w);
        float* out = tmp.data() + size_t(y) * size_t(w);
        float sum = 0.0f;
        for (int i = 0; i <= std::min(r, w - 1); ++i) sum += in[i];
        for (int x = 0; x < w; ++x) {
            out[x] = sum;
            if (x + r + 1 < w) sum += in[x + r + 1];
            if (x - r >= 0) sum -= in[x - r];
        }
    }
    for (int x = 0; x < w; ++x) {
        float sum = 0.0f;
        for (int i = 0; i <= std::min(r, h - 1); ++i) sum += tmp[size_t(i) * size_t(w) + size_t(x)];
        for (int y = 0; y < h; ++y) {
            v[size_t(y) * size_t(w) + size_t(x)] = sum;
            if (y + r + 1 < h) sum += tmp[size_t(y + r + 1) * size_t(w) + size_t(x)];
            if (y - r >= 0) sum -= tmp[size_t(y - r) * size_t(w) + size_t(x)];
        }
    }
}

} // namespace

void LipEdgeFit::apply(const LipMask& shape, LipMask& reach, const uint32_t* source, int band) {
    const int w = reach.width, h = reach.height;
    if (w <= 0 || h <= 0) return;
    const size_t n = size_t(w) * size_t(h);
    // The landmark shape in reach's box.
    _shape.assign(n, 0.0f);
    const int ox = shape.x - reach.x, oy = shape.y - reach.y;
    for (int y = 0; y < shape.height; ++y) {
        const int ry = y + oy;
        if (ry < 0 || ry >= h) continue;
        for (int x = 0; x < shape.width; ++x) {
            const int rx = x + ox;
            if (rx >= 0 && rx < w) _shape[size_t(ry) * size_t(w) + size_t(rx)] = shape.at(x, y);
        }
    }
    // The core: pixels whose whole neighbourhood of `band` lies inside the shape.
    band = std::max(1, band);
    _core = _shape;
    boxBlur(_core, _tmp, w, h, band);
    const float full = float((2 * band + 1) * (2 * band + 1)) - 0.01f;

    // The lip's colour (the core) and the skin's (inside reach, outside the shape).
    double lip[3] = {0, 0, 0}, skin[3] = {0, 0, 0};
    int lips = 0, skins = 0;
    _t.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        if (reach.cover[i] <= 0.0f) continue;
        const LabPixel c = labFromRgb(source[i]);
        const bool core = _core[i] >= full;
        // The skin is read on reach's own feathered rim, the band's far side.
        const bool outside = _shape[i] <= 0.0f && reach.cover[i] < 0.99f;
        if (!core && !outside) continue;
        double* sum = core ? lip : skin;
        sum[0] += double(c.L * LIGHTNESS_WEIGHT);
        sum[1] += double(c.a);
        sum[2] += double(c.b);
        ++(core ? lips : skins);
    }
    auto keepShape = [&] { std::copy(_shape.begin(), _shape.end(), reach.cover.begin()); };
    if (lips < MIN_PIXELS || skins < MIN_PIXELS) {
        keepShape();
        return;
    }
    float axis[3], from[3];
    float len2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        from[k] = float(skin[k] / skins);
        axis[k] = float(lip[k] / lips) - from[k];
        len2 += axis[k] * axis[k];
    }
    if (len2 < MIN_SEPARATION * MIN_SEPARATION) {
        keepShape();
        return;
    }
    // Each pixel's place on the way from skin to lip, averaged over its 3 x 3 neighbours so that
    // the grain of the skin does not speckle the edge.
    for (size_t i = 0; i < n; ++i) {
        if (reach.cover[i] <= 0.0f) continue;
        if (_core[i] >= full) {
            _t[i] = 1.0f;
            continue;
        }
        const LabPixel c = labFromRgb(source[i]);
        _t[i] = ((c.L * LIGHTNESS_WEIGHT - from[0]) * axis[0] + (c.a - from[1]) * axis[1] +
                 (c.b - from[2]) * axis[2]) /
                len2;
    }
    boxBlur(_t, _tmp, w, h, 1);
    for (size_t i = 0; i < n; ++i) {
        if (_core[i] >= full) {
            reach.cover[i] = _shape[i];
            continue;
        }
        const float t = std::clamp((_t[i] / 9.0f - LIP_FROM) / (LIP_TO - LIP_FROM), 0.0f, 1.0f);
        reach.cover[i] *= t * t * (3.0f - 2.0f * t);
    }
}

} // namespace veluna::makeup
