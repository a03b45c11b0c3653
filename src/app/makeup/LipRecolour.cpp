#include "app/makeup/LipRecolour.h"

#include <algorithm>
#include <cmath>

namespace veluna::makeup {

namespace {

// The shading is the lip's lightness blurred over about a sixth of the lip's height.
constexpr int MIN_RADIUS = 1;
constexpr int MAX_RADIUS = 12;
// How far a full highlight lifts the lightness toward white, and how much colour it takes away.
constexpr float HIGHLIGHT_LIFT = 0.55f;
constexpr float HIGHLIGHT_FADE = 0.6f;
// The glitter: about one pixel in twelve sparkles, by up to this much lightness.
constexpr uint32_t SPARKLE_SHARE = 12;
constexpr float SPARKLE_LIFT = 28.0f;
// Below this shade chroma the colour mixes straight; from the second on it takes the shade's hue.
constexpr float HUELESS_CHROMA = 2.0f;
constexpr float HUED_CHROMA = 8.0f;

uint32_t premultiplied(uint32_t rgb, float alpha) {
    const uint32_t a = uint32_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
    auto channel = [&](int shift) { return (((rgb >> shift) & 0xFFu) * a + 127u) / 255u; };
    return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// Running box sum over `n` values with radius r, clamped at the ends, written to out.
void boxSum(const float* in, size_t step, int n, int r, float* out, size_t outStep) {
    float sum = 0.0f;
    for (int i = 0; i <= std::min(r, n - 1); ++i) sum += in[size_t(i) * step];
    for (int i = 0; i < n; ++i) {
        out[size_t(i) * outStep] = sum;
        const int add = i + r + 1, drop = i - r;
        if (add < n) sum += in[size_t(add) * step];
        if (drop >= 0) sum -= in[size_t(drop) * step];
    }
}

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / std::max(e1 - e0, 1e-6f), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A fixed pseudo-random value of a pixel position.
uint32_t hash(int x, int y) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u;
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    return h ^ (h >> 16);
}

} // namespace

void LipRecolour::flat(const LipMask& mask, uint32_t shade, double opacity, uint32_t* target,
                       int targetStride) {
    for (int y = 0; y < mask.height; ++y) {
        uint32_t* out = target + size_t(y) * size_t(targetStride);
        for (int x = 0; x < mask.width; ++x)
            out[x] = premultiplied(shade, mask.at(x, y) * float(opacity));
    }
}

void LipRecolour::apply(const LipMask& mask, const uint32_t* source, int sourceStride,
                        uint32_t shade, const LipFinish& finish, double opacity, uint32_t* target,
                        int targetStride) {
    const int w = mask.width, h = mask.height;
    if (w <= 0 || h <= 0) return;
    const size_t n = size_t(w) * size_t(h);
    _lab.resize(n);
    _weighted.assign(n, 0.0f);
    _weights.resize(n);
    _sums.resize(n);
    _sumWeights.resize(n);

    // The lip's colours and their coverage-weighted mean lightness.
    double sumL = 0.0, sumW = 0.0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* in = source + size_t(y) * size_t(sourceStride);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const float m = mask.cover[i];
            _weights[i] = m;
            if (m > 0.0f) {
                _lab[i] = labFromRgb(in[x]);
                _weighted[i] = m * _lab[i].L;
                sumL += double(_weighted[i]);
                sumW += double(m);
            }
        }
    }
    if (sumW <= 0.0) {
        for (int y = 0; y < h; ++y) std::fill_n(target + size_t(y) * size_t(targetStride), w, 0u);
        return;
    }
    const float meanL = float(sumL / sumW);

    // The shading: the lightness of the lip alone, box-blurred twice (close to a Gaussian),
    // normalised by the blurred coverage so that the edge does not darken it.
    const int radius = std::clamp(h / 12, MIN_RADIUS, MAX_RADIUS);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::vector<float>* v : {&_weighted, &_weights}) {
            std::vector<float>& tmp = v == &_weighted ? _sums : _sumWeights;
            for (int y = 0; y < h; ++y) {
                boxSum(v->data() + size_t(y) * size_t(w), 1, w, radius,
                       tmp.data() + size_t(y) * size_t(w), 1);
            }
            for (int x = 0; x < w; ++x) {
                boxSum(tmp.data() + size_t(x), size_t(w), h, radius, v->data() + size_t(x),
                       size_t(w));
            }
        }
    }
    float topShading = meanL;
    for (size_t i = 0; i < n; ++i)
        if (mask.cover[i] > 0.0f && _weights[i] > 1e-6f)
            topShading = std::max(topShading, _weighted[i] / _weights[i]);

    const LabPixel s = labFromRgb(shade);
    const float o = float(std::clamp(opacity, 0.0, 1.0));
    // The colour moves as a vector toward the shade: along the shade's hue by the opacity, and
    // what the lip has across that hue fades faster (by 1 - (1 - o)^2), so that the worn colour
    // takes the shade's hue where a straight mix would keep some of the lip's. A shade with
    // hardly any chroma has no hue to take: there the mix stays straight.
    const float shadeChroma = std::hypot(s.a, s.b);
    const float ua = shadeChroma > 0.0f ? s.a / shadeChroma : 1.0f;
    const float ub = shadeChroma > 0.0f ? s.b / shadeChroma : 0.0f;
    const float across = 1.0f - smoothstep(HUELESS_CHROMA, HUED_CHROMA, shadeChroma) * o;
    const float keepAcross = (1.0f - o) * across;
    const float level = o * (s.L - meanL);
    const float detail = float(finish.detail);
    const float highlight = float(finish.specular) * o;
    const float specStart = meanL + (1.0f - float(finish.specularSize)) * (topShading - meanL);
    const float shimmer = float(finish.shimmer) * o;
    for (int y = 0; y < h; ++y) {
        uint32_t* out = target + size_t(y) * size_t(targetStride);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const float m = mask.cover[i];
            if (m <= 0.0f) {
                out[x] = 0;
                continue;
            }
            const LabPixel& c = _lab[i];
            const float shading = _weights[i] > 1e-6f ? _weighted[i] / _weights[i] : c.L;
            const float along = c.a * ua + c.b * ub;
            const float side = c.b * ua - c.a * ub;
            const float movedAlong = along + o * (shadeChroma - along);
            const float movedSide = side * keepAcross;
            LabPixel r{shading + level + detail * (c.L - shading), movedAlong * ua - movedSide * ub,
                       movedAlong * ub + movedSide * ua};
            if (highlight > 0.0f) {
                const float hl = highlight * smoothstep(specStart, topShading + 1e-3f, shading) *
                                 smoothstep(-2.0f, 4.0f, c.L - shading);
                r.L += hl * HIGHLIGHT_LIFT * (100.0f - r.L);
                r.a *= 1.0f - hl * HIGHLIGHT_FADE;
                r.b *= 1.0f - hl * HIGHLIGHT_FADE;
            }
            if (shimmer > 0.0f) {
                const uint32_t k = hash(mask.x + x, mask.y + y);
                if (k % SPARKLE_SHARE == 0)
                    r.L += shimmer * SPARKLE_LIFT * float((k >> 8) & 0xFF) / 255.0f;
            }
            out[x] = premultiplied(rgbFromLabKeepingLightness(r), m);
        }
    }
}

} // namespace veluna::makeup
