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
// The opening's pixels against the lip body. Teeth: from this much lighter, with less than this
// share of its chroma and of its redness; the inside: darker than this share of its lightness.
constexpr float TEETH_LIGHTER_FROM = 2.0f;
constexpr float TEETH_LIGHTER_TO = 10.0f;
constexpr float TEETH_CHROMA_FROM = 0.45f;
constexpr float TEETH_CHROMA_TO = 0.75f;
constexpr float TEETH_RED_FROM = 0.4f;
constexpr float TEETH_RED_TO = 0.7f;
constexpr float DARK_FROM = 0.5f;
constexpr float DARK_TO = 0.72f;
// How much of the lip's detail each share of opacity above full hides.
constexpr float EXCESS_HIDES_DETAIL = 2.5f;
// Fewer lip-body (or skin) pixels than this give no colour to tell the opening (or border) by.
constexpr int MIN_BODY_PIXELS = 16;
// How much more opening-like a pixel of the tracked opening's rim may be than one of the lip.
constexpr float SEAM_STRICT = 3.0f;
// Lip and skin closer than this (CIELAB a, b) leave the border where the landmarks put it; else a
// colour is lip from this share of the way from the skin's colour to the lip's.
constexpr float MIN_LIP_CONTRAST = 6.0f;
constexpr float LIP_FROM = 0.3f;
constexpr float LIP_TO = 0.7f;
// The border's samples across its band (pixels apart), and over how many points of the outer line
// to either side its moves are smoothed.
constexpr double BORDER_STEP = 0.5;
constexpr int BORDER_SMOOTHING = 4;
// The line is set this far (pixels) outside where lip gives way to skin, so that the feathered
// edge lies on the border's mixed pixels rather than inside the lip.
constexpr double BORDER_OUT = 0.9;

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

inline float smoothstep(float e0, float e1, float x) {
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

void LipRecolour::fitToTheLip(const LipMask& mask) {
    const size_t n = _weights.size();
    // The lip body (the pixels well inside the lips, away from the opening and the border) and
    // the skin just outside the lips.
    double sumL = 0.0, sumA = 0.0, sumB = 0.0, sumC = 0.0, count = 0.0;
    double skinA = 0.0, skinB = 0.0, skinCount = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const LabPixel& c = _lab[i];
        if (mask.skin[i] > 0.5f) {
            skinA += double(c.a);
            skinB += double(c.b);
            skinCount += 1.0;
        }
        if (mask.cover[i] < 0.99f || mask.nearOpening[i] > 0.01f || mask.edge[i] > 0.01f) continue;
        sumL += double(c.L);
        sumA += double(c.a);
        sumB += double(c.b);
        sumC += double(std::sqrt(c.a * c.a + c.b * c.b));
        count += 1.0;
    }
    if (count < double(MIN_BODY_PIXELS)) return;
    const float bodyL = float(sumL / count), bodyA = float(sumA / count);
    const float bodyB = float(sumB / count), bodyC = float(sumC / count);
    // The border is told by colour only where lip and skin differ clearly.
    float toLipA = 0.0f, toLipB = 0.0f, fromA = 0.0f, fromB = 0.0f;
    bool border = false;
    if (skinCount >= double(MIN_BODY_PIXELS)) {
        fromA = float(skinA / skinCount);
        fromB = float(skinB / skinCount);
        const float da = bodyA - fromA, db = bodyB - fromB, d2 = da * da + db * db;
        border = d2 >= MIN_LIP_CONTRAST * MIN_LIP_CONTRAST;
        if (border) {
            toLipA = da / d2;
            toLipB = db / d2;
        }
    }
    // Per pixel in the opening's band: how much it is teeth (lighter than the lip and with little
    // of its colour) or the inside of the mouth (much darker than the lip).
    _opening.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const float near = mask.nearOpening[i];
        if (near <= 0.0f) continue;
        const LabPixel& c = _lab[i];
        const float chroma = std::sqrt(c.a * c.a + c.b * c.b);
        const float teeth =
            smoothstep(bodyL + TEETH_LIGHTER_FROM, bodyL + TEETH_LIGHTER_TO, c.L) *
            (1.0f - smoothstep(TEETH_CHROMA_FROM * bodyC, TEETH_CHROMA_TO * bodyC, chroma)) *
            (1.0f - smoothstep(TEETH_RED_FROM * bodyA, TEETH_RED_TO * bodyA, c.a));
        const float dark = 1.0f - smoothstep(DARK_FROM * bodyL, DARK_TO * bodyL, c.L);
        _opening[i] = near * std::max(teeth, dark);
    }
    const int w = mask.width, h = mask.height;
    // The border: each point of the outer line moves along its normal, by at most the band's
    // width, to where the lip's colour gives way to the skin's (the share of lip-coloured samples
    // across the band), the moves smoothed along the line so that the border stays a smooth
    // curve and does not follow the grain of lip and skin.
    const std::vector<float>* cover = &mask.cover;
    const double band = mask.edgeWidth;
    if (border && band > 0.0 && mask.outer.size() > 2 && mask.inner.size() > 2) {
        const std::vector<Point> normals = loopNormals(mask.outer);
        const size_t m = mask.outer.size();
        std::vector<double> shift(m, 0.0), smoothed(m, 0.0);
        for (size_t k = 0; k < m; ++k) {
            double lip = 0.0, count = 0.0;
            for (double t = -band + 0.5 * BORDER_STEP; t < band; t += BORDER_STEP) {
                const Point q = mask.outer[k] + normals[k] * t;
                const int x = int(std::floor(q.x)) - mask.x, y = int(std::floor(q.y)) - mask.y;
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (mask.edge[i] <= 0.0f && mask.cover[i] <= 0.0f) continue;
                const LabPixel& c = _lab[i];
                lip += double(
                    smoothstep(LIP_FROM, LIP_TO, (c.a - fromA) * toLipA + (c.b - fromB) * toLipB));
                count += 1.0;
            }
            shift[k] = count > 0.0 ? band * (2.0 * lip / count - 1.0) + BORDER_OUT : 0.0;
        }
        const int reach = BORDER_SMOOTHING;
        std::vector<Point> moved(m);
        for (size_t k = 0; k < m; ++k) {
            double sum = 0.0;
            for (int d = -reach; d <= reach; ++d) sum += shift[(k + m + size_t(d + int(m))) % m];
            moved[k] = mask.outer[k] + normals[k] * (sum / double(2 * reach + 1));
        }
        rasterise({moved, mask.inner}, mask, _fitted);
        cover = &_fitted;
    }
    // The mean of the 3 x 3 neighbourhood of a pixel, the edges extended.
    auto mean = [&](const std::vector<float>& v, int x, int y) {
        float sum = 0.0f;
        for (int dy = -1; dy <= 1; ++dy) {
            const size_t row = size_t(std::clamp(y + dy, 0, h - 1)) * size_t(w);
            for (int dx = -1; dx <= 1; ++dx) sum += v[row + size_t(std::clamp(x + dx, 0, w - 1))];
        }
        return sum / 9.0f;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // The largest of the pixel's own share and the mean of its 3 x 3 neighbourhood: the
            // opening's edge softens outward by a pixel while what is clearly opening stays bare.
            const float open =
                mask.nearOpening[i] > 0.0f ? std::max(_opening[i], mean(_opening, x, y)) : 0.0f;
            // The rim of the tracked opening is lip only where its colour is clearly not opening.
            const float weight =
                (*cover)[i] + mask.seam[i] * (1.0f - std::min(1.0f, SEAM_STRICT * open));
            _weights[i] = std::min(1.0f, weight) * (1.0f - open);
        }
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
    _cover.resize(n);

    // The lip's colours, and with the bands about its border and opening, their colours and the
    // skin's too: the lip's own colours then decide there.
    const bool fit = mask.nearOpening.size() == n && mask.seam.size() == n &&
                     mask.edge.size() == n && mask.skin.size() == n;
    for (int y = 0; y < h; ++y) {
        const uint32_t* in = source + size_t(y) * size_t(sourceStride);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            _weights[i] = mask.cover[i];
            if (_weights[i] > 0.0f ||
                (fit && mask.seam[i] + mask.edge[i] + mask.skin[i] + mask.nearOpening[i] > 0.0f))
                _lab[i] = labFromRgb(in[x]);
        }
    }
    if (fit) {
        fitToTheLip(mask);
        // The border may have moved past the bands whose colours were read.
        for (int y = 0; y < h; ++y) {
            const uint32_t* in = source + size_t(y) * size_t(sourceStride);
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (_weights[i] > 0.0f && mask.cover[i] <= 0.0f &&
                    mask.seam[i] + mask.edge[i] + mask.skin[i] + mask.nearOpening[i] <= 0.0f)
                    _lab[i] = labFromRgb(in[x]);
            }
        }
    }
    _cover = _weights;
    // Their coverage-weighted mean lightness.
    double sumL = 0.0, sumW = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const float m = _weights[i];
        if (m > 0.0f) {
            _weighted[i] = m * _lab[i].L;
            sumL += double(_weighted[i]);
            sumW += double(m);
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
        if (_cover[i] > 0.0f && _weights[i] > 1e-6f)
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
    // More product than covers fully (the intensity's top on a near-opaque finish) hides more of
    // the lip's own creases and grain.
    const float excess = float(std::clamp(opacity - 1.0, 0.0, 1.0));
    const float detail = float(finish.detail) * std::max(0.0f, 1.0f - EXCESS_HIDES_DETAIL * excess);
    // The finish's highlight and glitter grow with the intensity up to its full strength at the
    // finish's own opacity; above that only the colour strengthens.
    const float strength = finish.opacity > 0.0 ? std::min(1.0f, o / float(finish.opacity)) : o;
    const float highlight = float(finish.specular) * strength;
    const float specStart = meanL + (1.0f - float(finish.specularSize)) * (topShading - meanL);
    const float shimmer = float(finish.shimmer) * strength;
    for (int y = 0; y < h; ++y) {
        uint32_t* out = target + size_t(y) * size_t(targetStride);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const float m = _cover[i];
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
