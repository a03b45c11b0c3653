#include "platform/display/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veluna::pixel {

uint32_t premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) |
           mul(argb & 0xFF);
}

uint32_t unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto div = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (div((p >> 16) & 0xFF) << 16) | (div((p >> 8) & 0xFF) << 8) | div(p & 0xFF);
}

uint8_t overlayChannel(uint8_t s, uint8_t b) {
    double r = b <= 127 ? 2.0 * s * b / 255.0 : 255.0 - 2.0 * (255 - s) * (255 - b) / 255.0;
    return static_cast<uint8_t>(std::clamp(std::round(r), 0.0, 255.0));
}

uint32_t overlayPixel(uint32_t s, uint32_t b, double opacity) {
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint8_t sc = (s >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
        double o = overlayChannel(sc, bc);
        double v = bc + (o - bc) * opacity;
        out |= static_cast<uint32_t>(std::clamp(std::round(v), 0.0, 255.0)) << shift;
    }
    return out;
}

namespace {

// One box pass over `n` samples (stride `step` words) of the four channels, with running sums.
// The box spans [i - lo, i + hi] with lo + hi + 1 = size, zero outside the row.
void boxPass(uint32_t* line, int n, int step, int size, std::vector<uint32_t>& tmp) {
    int lo = (size - 1) / 2, hi = size - 1 - lo;
    tmp.resize(n);
    for (int i = 0; i < n; ++i) tmp[i] = line[std::ptrdiff_t(i) * step];
    uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
    auto add = [&](uint32_t p) {
        sa += p >> 24;
        sr += (p >> 16) & 0xFF;
        sg += (p >> 8) & 0xFF;
        sb += p & 0xFF;
    };
    auto sub = [&](uint32_t p) {
        sa -= p >> 24;
        sr -= (p >> 16) & 0xFF;
        sg -= (p >> 8) & 0xFF;
        sb -= p & 0xFF;
    };
    for (int j = 0; j <= std::min(hi, n - 1); ++j) add(tmp[j]);
    uint32_t half = size / 2;
    for (int i = 0; i < n; ++i) {
        uint32_t a = (sa + half) / size, r = (sr + half) / size, g = (sg + half) / size,
                 b = (sb + half) / size;
        // Premultiplied channels never exceed alpha; rounding must not break that.
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
        line[std::ptrdiff_t(i) * step] = (a << 24) | (r << 16) | (g << 8) | b;
        int enter = i + hi + 1, leave = i - lo;
        if (enter < n) add(tmp[enter]);
        if (leave >= 0) sub(tmp[leave]);
    }
}

} // namespace

void boxBlur(uint32_t* data, int w, int h, int stride, double blurX, double blurY, int passes) {
    if (!data || w <= 0 || h <= 0) return;
    passes = std::clamp(passes, 0, 15);
    // Sizes are whole pixels; a huge box is no different from one as wide as the picture.
    int sx = std::isfinite(blurX) ? int(std::clamp(std::round(blurX), 1.0, 2.0 * w + 1)) : 1;
    int sy = std::isfinite(blurY) ? int(std::clamp(std::round(blurY), 1.0, 2.0 * h + 1)) : 1;
    std::vector<uint32_t> tmp;
    for (int p = 0; p < passes; ++p) {
        if (sx > 1)
            for (int y = 0; y < h; ++y) boxPass(data + size_t(y) * stride, w, 1, sx, tmp);
        if (sy > 1)
            for (int x = 0; x < w; ++x) boxPass(data + x, h, stride, sy, tmp);
    }
}

void colorTransform(uint32_t* data, int w, int h, int stride, const ColorTransform& ct) {
    if (ct.isIdentity()) return;
    for (int y = 0; y < h; ++y) {
        uint32_t* row = data + size_t(y) * stride;
        uint32_t lastIn = 0, lastOut = premultiply(ct.apply(0));
        for (int x = 0; x < w; ++x) {
            if (row[x] != lastIn) {
                lastIn = row[x];
                lastOut = premultiply(ct.apply(unpremultiply(row[x])));
            }
            row[x] = lastOut;
        }
    }
}

void colorMatrix(uint32_t* data, int w, int h, int stride, const ColorMatrix& m) {
    for (int y = 0; y < h; ++y) {
        uint32_t* row = data + size_t(y) * stride;
        uint32_t lastIn = 0, lastOut = premultiply(m.apply(0));
        for (int x = 0; x < w; ++x) {
            if (row[x] != lastIn) {
                lastIn = row[x];
                lastOut = premultiply(m.apply(unpremultiply(row[x])));
            }
            row[x] = lastOut;
        }
    }
}

Box largestOpaqueBox(const uint32_t* data, int w, int h, int stride) {
    Box best;
    if (!data || w <= 0 || h <= 0) return best;
    // Row by row, the run of opaque pixels ending at this row in each column; the largest box
    // with its bottom on a row is the largest rectangle under that histogram (found with a stack
    // of rising heights). The histogram is kept on every row but searched only on every
    // OPAQUE_STEP-th row and the last, which costs a fraction and loses a few rows at most.
    constexpr int OPAQUE_STEP = 8;
    std::vector<int32_t> height(size_t(w) + 1, 0);
    std::vector<int> stack;
    stack.reserve(size_t(w) + 1);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = data + size_t(y) * size_t(stride);
        int x = 0;
#if defined(__SSE2__)
        const __m128i one = _mm_set1_epi32(1);
        const __m128i opaque = _mm_set1_epi32(int(0xFF000000));
        for (; x + 4 <= w; x += 4) {
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque);
            __m128i* hp = reinterpret_cast<__m128i*>(height.data() + x);
            _mm_storeu_si128(hp, _mm_and_si128(_mm_add_epi32(_mm_loadu_si128(hp), one), keep));
        }
#endif
        for (; x < w; ++x) height[size_t(x)] = (row[x] >> 24) == 255 ? height[size_t(x)] + 1 : 0;
        if (y % OPAQUE_STEP != OPAQUE_STEP - 1 && y != h - 1) continue;
        stack.clear();
        for (x = 0; x <= w; ++x) {
            // The sentinel column w has height 0 and empties the stack.
            const int hx = height[size_t(x)];
            while (!stack.empty() && height[size_t(stack.back())] >= hx) {
                const int top = height[size_t(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                if (int64_t(top) * (x - left) > best.area()) best = {left, y + 1 - top, x, y + 1};
            }
            stack.push_back(x);
        }
    }
    return best;
}

void subtractBox(const Box& box, const Box& hole, std::vector<Box>& out) {
    if (box.empty()) return;
    const Box cut{std::max(box.x0, hole.x0), std::max(box.y0, hole.y0), std::min(box.x1, hole.x1),
                  std::min(box.y1, hole.y1)};
    if (cut.empty()) {
        out.push_back(box);
        return;
    }
    if (cut.y0 > box.y0) out.push_back({box.x0, box.y0, box.x1, cut.y0});
    if (cut.y1 < box.y1) out.push_back({box.x0, cut.y1, box.x1, box.y1});
    if (cut.x0 > box.x0) out.push_back({box.x0, cut.y0, cut.x0, cut.y1});
    if (cut.x1 < box.x1) out.push_back({cut.x1, cut.y0, box.x1, cut.y1});
}

} // namespace veluna::pixel
