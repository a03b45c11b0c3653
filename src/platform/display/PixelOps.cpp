#include "platform/display/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/display/WideVectors.h"

namespace veluna::pixel {

// Rounds to nearest: with alpha 128, a channel of 100 becomes (12800 + 127) / 255 = 50. A channel
// of 255 becomes exactly the alpha, so no result exceeds it.
uint32_t premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) |
           mul(argb & 0xFF);
}

// The inverse, also rounded: alpha 128 and channel 50 give (12750 + 64) / 128 = 100. Alpha 0
// returns 0 before the division, as no colour is left to recover, and the limit of 255 catches a
// channel larger than its alpha.
uint32_t unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto div = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (div((p >> 16) & 0xFF) << 16) | (div((p >> 8) & 0xFF) << 8) | div(p & 0xFF);
}

// `s` is the upper layer and `b` the backdrop, which picks the formula: dark backdrops are
// multiplied, light ones screened. With s = 200, b = 100 gives 157 and b = 200 gives 231.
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
    // An even box cannot be centred, so the extra sample goes to the far side: size 4 gives lo = 1
    // and hi = 2, size 3 gives 1 and 1.
    int lo = (size - 1) / 2, hi = size - 1 - lo;
    // The samples are copied first because the output overwrites `line` while the sums still have
    // to subtract original values. The caller passes the same vector each time to reuse its
    // memory.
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
    // Fills the sums for the box at i = 0, whose left part lies outside the row. A box reaching
    // past the end stops at the last sample.
    for (int j = 0; j <= std::min(hi, n - 1); ++j) add(tmp[j]);
    uint32_t half = size / 2;
    for (int i = 0; i < n; ++i) {
        // Divides by the full size even at the ends, so samples outside count as transparent and
        // edges fade. A lone 255 under a box of 3 spreads as 85, 85, 85.
        uint32_t a = (sa + half) / size, r = (sr + half) / size, g = (sg + half) / size,
                 b = (sb + half) / size;
        // Premultiplied channels never exceed alpha; rounding must not break that.
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
        line[std::ptrdiff_t(i) * step] = (a << 24) | (r << 16) | (g << 8) | b;
        // Moves the box one step on for the next sample. With size 3, after i = 1 sample 3 enters
        // and sample 0 leaves; the bounds tests skip positions outside the row.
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
    // A blur that is not finite counts as 1, which means no blur on that axis; so does anything
    // that rounds to 1 or less.
    int sy = std::isfinite(blurY) ? int(std::clamp(std::round(blurY), 1.0, 2.0 * h + 1)) : 1;
    std::vector<uint32_t> tmp;
    // Each pass blurs the rows and then the columns of that result; repeating it brings the box
    // shape closer to a smooth bell curve.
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
        // Remembers the last pixel and its result, so runs of one colour are calculated once. The
        // pair starts with the result for 0, which need not be 0: an offset can make transparent
        // pixels visible.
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

// Same scheme as colorTransform(), including the remembered pixel, but without a shortcut for an
// identity matrix.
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
    // One entry more than the width: the last stays 0 and serves as the sentinel column in the
    // search.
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
            // All ones where alpha is 255, otherwise zero; the mask keeps height + 1 or resets the
            // count to 0, as the scalar loop below does.
            __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque);
            __m128i* hp = reinterpret_cast<__m128i*>(height.data() + x);
            _mm_storeu_si128(hp, _mm_and_si128(_mm_add_epi32(_mm_loadu_si128(hp), one), keep));
        }
#endif
        for (; x < w; ++x) height[size_t(x)] = (row[x] >> 24) == 255 ? height[size_t(x)] + 1 : 0;
        // With 20 rows, the search runs on rows 7, 15 and 19.
        if (y % OPAQUE_STEP != OPAQUE_STEP - 1 && y != h - 1) continue;
        stack.clear();
        for (x = 0; x <= w; ++x) {
            // The sentinel column w has height 0 and empties the stack.
            const int hx = height[size_t(x)];
            // The stack holds columns of strictly rising height. A column is popped once a lower
            // or equal one arrives, and its box then reaches from just after the column beneath it
            // in the stack up to x. Heights 3, 3, 1 give areas 3 at x = 1, 6 at x = 2 and 3 at the
            // sentinel, so the box two columns wide and three rows high wins.
            while (!stack.empty() && height[size_t(stack.back())] >= hx) {
                const int top = height[size_t(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                // Right and bottom edges are exclusive. The product is taken in 64 bits, and only
                // a strictly larger area replaces the best, so the first of equals stays.
                if (int64_t(top) * (x - left) > best.area()) best = {left, y + 1 - top, x, y + 1};
            }
            stack.push_back(x);
        }
    }
    return best;
}

// Appends what is left of `box` to `out` as at most four boxes that do not overlap; a hole
// covering the whole box appends nothing.
void subtractBox(const Box& box, const Box& hole, std::vector<Box>& out) {
    if (box.empty()) return;
    const Box cut{std::max(box.x0, hole.x0), std::max(box.y0, hole.y0), std::min(box.x1, hole.x1),
                  std::min(box.y1, hole.y1)};
    if (cut.empty()) {
        out.push_back(box);
        return;
    }
    // The strips above and below take the full width, those at the sides only the height of the
    // cut. Box 0, 0, 10, 10 with hole 2, 3, 6, 7 leaves areas of 30, 30, 8 and 16, which is 100
    // less the hole's 16.
    if (cut.y0 > box.y0) out.push_back({box.x0, box.y0, box.x1, cut.y0});
    if (cut.y1 < box.y1) out.push_back({box.x0, cut.y1, box.x1, box.y1});
    if (cut.x0 > box.x0) out.push_back({box.x0, cut.y0, cut.x0, cut.y1});
    if (cut.x1 < box.x1) out.push_back({cut.x1, cut.y0, box.x1, cut.y1});
}

std::vector<Box> contentSpans(const uint32_t* data, int w, int h, int stride) {
    std::vector<Box> spans;
    contentSpans(data, w, h, stride, spans);
    return spans;
}

void contentSpans(const uint32_t* data, int w, int h, int stride, std::vector<Box>& spans) {
    spans.clear();
    if (!data || w <= 0 || h <= 0) return;
    spans.reserve(size_t((h + SPAN_BAND - 1) / SPAN_BAND));
    for (int y0 = 0; y0 < h; y0 += SPAN_BAND) {
        const int y1 = std::min(h, y0 + SPAN_BAND);
        int x0 = w, x1 = 0;
        for (int y = y0; y < y1; ++y) {
            const uint32_t* row = data + size_t(y) * size_t(stride);
            int a = 0;
            while (a < x0 && row[a] == 0) ++a;
            if (a == w) continue;
            int b = w;
            while (b > x1 && row[b - 1] == 0) --b;
            x0 = std::min(x0, a);
            x1 = std::max(x1, b);
        }
        spans.push_back(x1 > x0 ? Box{x0, y0, x1, y1} : Box{0, y0, 0, y1});
    }
}

namespace {

// d (255 - sa) / 255 + s per channel, rounded as t = d x + 128, (t + t / 256) / 256; the sum
// saturated.
inline uint32_t overPixel(uint32_t s, uint32_t d) {
    // Half-transparent red 0x80800000 over white has ia = 127; each white channel shrinks to 127
    // and the source is added, giving 0xFFFF7F7F.
    const uint32_t ia = 255 - (s >> 24);
    uint32_t out = 0;
    for (int sh = 0; sh <= 24; sh += 8) {
        uint32_t t = ((d >> sh) & 0xFF) * ia + 0x80;
        t = (t + (t >> 8)) >> 8;
        out |= std::min<uint32_t>(255, t + ((s >> sh) & 0xFF)) << sh;
    }
    return out;
}

// Whether the 256-bit variants may run (where the processor has them).
bool wideCompositeEnabled = true;

// s a / 255 per channel with the same rounding.
inline uint32_t scalePixel(uint32_t s, uint32_t a) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 24; sh += 8) {
        uint32_t t = ((s >> sh) & 0xFF) * a + 0x80;
        out |= ((t + (t >> 8)) >> 8) << sh;
    }
    return out;
}

#if defined(VELUNA_WIDE)
// overRowWithAlpha() eight pixels at a time, up to the last whole group of eight; returns where
// it stopped. An alpha of 255 leaves the source unscaled (overRow).
WIDE int overEightsWide(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i half = _mm256_set1_epi16(0x0080);
    const __m256i spread = _mm256_set1_epi16(0x0101);
    const __m256i opacity = _mm256_set1_epi16(int16_t(alpha));
    const bool scaled = alpha < 255;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Eight zero pixels leave the destination as it is, so it is not even read.
        if (_mm256_testz_si256(s, s)) continue;
        __m256i* dp = reinterpret_cast<__m256i*>(dst + i);
        // Opaque pixels replace the destination outright, but only unscaled: below full opacity
        // they must still blend.
        if (!scaled && _mm256_movemask_epi8(
                           _mm256_cmpeq_epi32(_mm256_and_si256(s, alphaMask), alphaMask)) == -1) {
            _mm256_storeu_si256(dp, s);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(dp);
        // Unpacking and packing both work within each 128-bit half, so the pixels return to their
        // original order at the end.
        __m256i sLo = _mm256_unpacklo_epi8(s, zero), sHi = _mm256_unpackhi_epi8(s, zero);
        if (scaled) {
            // Multiplying by 0x0101 and keeping the high 16 bits equals the scalar (t + t / 256) /
            // 256. The largest t, 255 * 255 + 128 = 65153, fits 16 bits. For channel 200 at
            // opacity 128, t is 25728 and the result 100.
            sLo = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(sLo, opacity), half),
                                     spread);
            sHi = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(sHi, opacity), half),
                                     spread);
        }
        // Copies each pixel's alpha lane over its four lanes; the xor with 0xFF below then gives
        // 255 - alpha.
        __m256i aLo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sLo, 0xFF), 0xFF);
        __m256i aHi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sHi, 0xFF), 0xFF);
        aLo = _mm256_xor_si256(aLo, lowBytes);
        aHi = _mm256_xor_si256(aHi, lowBytes);
        __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), aLo);
        __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), aHi);
        lo = _mm256_mulhi_epu16(_mm256_adds_epu16(lo, half), spread);
        hi = _mm256_mulhi_epu16(_mm256_adds_epu16(hi, half), spread);
        _mm256_storeu_si256(
            dp, _mm256_adds_epu8(_mm256_packus_epi16(sLo, sHi), _mm256_packus_epi16(lo, hi)));
    }
    return i;
}

bool wideOver() { return wideVectorsAvailable() && wideCompositeEnabled; }
#endif

#if defined(__SSE2__)
// overRowWithAlpha() four pixels at a time from `i`, up to the last whole group of four; returns
// where it stopped. An alpha of 255 leaves the source unscaled (overRow).
int overFours(const uint32_t* src, uint32_t* dst, int i, int n, uint32_t alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000));
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i half = _mm_set1_epi16(0x0080);
    const __m128i spread = _mm_set1_epi16(0x0101);
    const __m128i opacity = _mm_set1_epi16(int16_t(alpha));
    const bool scaled = alpha < 255;
    // Starts at the index where the eight-pixel loop stopped, or at 0 when that did not run.
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;
        __m128i* dp = reinterpret_cast<__m128i*>(dst + i);
        if (!scaled &&
            _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(dp, s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(dp);
        // The source at the paint's opacity, then 255 - its alpha in every lane of each pixel.
        __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
        if (scaled) {
            sLo = _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(sLo, opacity), half), spread);
            sHi = _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(sHi, opacity), half), spread);
        }
        __m128i aLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xFF), 0xFF);
        __m128i aHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xFF), 0xFF);
        aLo = _mm_xor_si128(aLo, lowBytes);
        aHi = _mm_xor_si128(aHi, lowBytes);
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), aLo);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), aHi);
        lo = _mm_mulhi_epu16(_mm_adds_epu16(lo, half), spread);
        hi = _mm_mulhi_epu16(_mm_adds_epu16(hi, half), spread);
        _mm_storeu_si128(dp, _mm_adds_epu8(_mm_packus_epi16(sLo, sHi), _mm_packus_epi16(lo, hi)));
    }
    return i;
}
#endif

} // namespace

// Changes speed, not pixels: both widths use the same rounding. It has no effect where the 256-bit
// code is not built in or the processor lacks it.
void setWideComposite(bool on) { wideCompositeEnabled = on; }

uint32_t paintAlpha(double alpha) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(alpha > double(0x00FF) / 0xFFFF)) return 0;
    if (alpha >= double(0xFF00) / 0xFFFF) return 255;
    // The 16-bit opacity rounded as the rasteriser rounds it (the same expression).
    return uint32_t(std::floor(alpha * 65535.0 + 0.5)) >> 8;
}

void overRowWithAlpha(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha) {
    // Full opacity goes to overRow(), whose scalar tail can copy opaque pixels without scaling
    // them.
    if (alpha >= 255) {
        overRow(src, dst, n);
        return;
    }
    if (alpha == 0) return;
    int i = 0;
#if defined(VELUNA_WIDE)
    if (wideOver()) i = overEightsWide(src, dst, n, alpha);
#endif
#if defined(__SSE2__)
    i = overFours(src, dst, i, n, alpha);
#endif
    // Finishes what the vector loops left. With 15 pixels and both compiled in and enabled, they
    // take 0 to 7 and 8 to 11, and this loop takes 12 to 14.
    for (; i < n; ++i) {
        const uint32_t s = src[i];
        if (s == 0) continue;
        dst[i] = overPixel(scalePixel(s, alpha), dst[i]);
    }
}

void overRow(const uint32_t* src, uint32_t* dst, int n) {
    int i = 0;
#if defined(VELUNA_WIDE)
    // The 255 selects the unscaled path, where opaque groups are copied whole.
    if (wideOver()) i = overEightsWide(src, dst, n, 255);
#endif
#if defined(__SSE2__)
    i = overFours(src, dst, i, n, 255);
#endif
    for (; i < n; ++i) {
        const uint32_t s = src[i];
        if (s == 0) continue;
        dst[i] = (s >> 24) == 255 ? s : overPixel(s, dst[i]);
    }
}

uint32_t lightness(uint32_t p) {
    return (38 * ((p >> 16) & 0xFF) + 75 * ((p >> 8) & 0xFF) + 15 * (p & 0xFF) + 64) >> 7;
}

namespace {

// One channel of overRowKeepingLightness(): d + s + a (t) / 256 rounded down, where s is the
// source's channel and a its alpha at the paint's opacity, and t = l - mean - d for a colour
// channel (l the destination's lightness), -d for the alpha; saturated.
inline int keptChannel(int d, int s, int a, int t) {
    return std::clamp(d + s + ((2 * t * (a * 128)) >> 16), 0, 255);
}

#if defined(VELUNA_WIDE)
// Four pixels (16-bit lanes, two in each half) of keepLightnessEightsWide(), `l` their lightness
// in all four lanes of each: d + s + a (l - mean - d) / 256.
WIDE inline __m256i keptWide(__m256i d, __m256i s, __m256i l, bool scaled, __m256i opacity,
                             __m256i means) {
    const __m256i half = _mm256_set1_epi16(0x0080);
    const __m256i spread = _mm256_set1_epi16(0x0101);
    if (scaled)
        s = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(s, opacity), half), spread);
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m256i t = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_sub_epi16(l, means), d), 1);
    const __m256i lift = _mm256_mulhi_epi16(t, _mm256_slli_epi16(a, 7));
    return _mm256_add_epi16(_mm256_add_epi16(d, s), lift);
}

// overRowKeepingLightness() eight pixels at a time, up to the last whole group of eight; returns
// where it stopped. The same sums as keepLightnessFours(). A clear source pixel adds nothing
// (its alpha is 0), so its destination comes back as it was.
WIDE int keepLightnessEightsWide(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha,
                                 int mean) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opacity = _mm256_set1_epi16(int16_t(alpha));
    const __m256i colour =
        _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0);
    const __m256i means = _mm256_and_si256(_mm256_set1_epi16(int16_t(mean)), colour);
    const __m256i weights = _mm256_set1_epi32(0x00264B0F); // blue 15, green 75, red 38
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i round = _mm256_set1_epi32(64);
    const bool scaled = alpha < 255;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (_mm256_testz_si256(s, s)) continue;
        __m256i* dp = reinterpret_cast<__m256i*>(dst + i);
        const __m256i d = _mm256_loadu_si256(dp);
        // The eight lightnesses, then each in the four lanes of its pixel.
        __m256i l = _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones);
        l = _mm256_srli_epi32(_mm256_add_epi32(l, round), 7);
        l = _mm256_packs_epi32(l, l);
        l = _mm256_unpacklo_epi16(l, l);
        const __m256i lLo = _mm256_and_si256(_mm256_unpacklo_epi32(l, l), colour);
        const __m256i lHi = _mm256_and_si256(_mm256_unpackhi_epi32(l, l), colour);
        const __m256i lo = keptWide(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero),
                                    lLo, scaled, opacity, means);
        const __m256i hi = keptWide(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero),
                                    lHi, scaled, opacity, means);
        _mm256_storeu_si256(dp, _mm256_packus_epi16(lo, hi));
    }
    return i;
}
#endif

#if defined(__SSE2__)
// overRowKeepingLightness() four pixels at a time, up to the last whole group of four; returns
// where it stopped. The same sums as the one-pixel loop.
int keepLightnessFours(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha, int mean) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x0080);
    const __m128i spread = _mm_set1_epi16(0x0101);
    const __m128i opacity = _mm_set1_epi16(int16_t(alpha));
    const __m128i weights = _mm_setr_epi16(15, 75, 38, 0, 15, 75, 38, 0);
    const __m128i round = _mm_set1_epi32(64);
    // The lightness less the mean in the colour lanes, nothing in the alpha lanes.
    const __m128i colour = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i means = _mm_and_si128(_mm_set1_epi16(int16_t(mean)), colour);
    const bool scaled = alpha < 255;
    int i = 0;
    // Two pixels (16-bit lanes): d + s + a (l - mean - d) / 256.
    auto kept = [&](__m128i d, __m128i s) {
        if (scaled) s = _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(s, opacity), half), spread);
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        __m128i l = _mm_madd_epi16(d, weights);
        l = _mm_add_epi32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
        l = _mm_srli_epi32(_mm_add_epi32(l, round), 7);
        l = _mm_packs_epi32(l, l);
        l = _mm_and_si128(_mm_unpacklo_epi32(l, l), colour);
        const __m128i t = _mm_slli_epi16(_mm_sub_epi16(_mm_sub_epi16(l, means), d), 1);
        const __m128i lift = _mm_mulhi_epi16(t, _mm_slli_epi16(a, 7));
        return _mm_add_epi16(_mm_add_epi16(d, s), lift);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;
        __m128i* dp = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(dp);
        const __m128i lo = kept(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
        const __m128i hi = kept(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
        // A clear source pixel adds nothing (its alpha is 0): its destination comes back as it was.
        _mm_storeu_si128(dp, _mm_packus_epi16(lo, hi));
    }
    return i;
}
#endif

} // namespace

void overRowKeepingLightness(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha,
                             uint32_t meanLightness) {
    if (alpha == 0) return;
    const int mean = int(std::min(meanLightness, 255u));
    int i = 0;
#if defined(VELUNA_WIDE)
    if (wideOver()) i = keepLightnessEightsWide(src, dst, n, alpha, mean);
#endif
#if defined(__SSE2__)
    i += keepLightnessFours(src + i, dst + i, n - i, alpha, mean);
#endif
    for (; i < n; ++i) {
        uint32_t s = src[i];
        if (s == 0) continue;
        if (alpha < 255) s = scalePixel(s, alpha);
        const uint32_t d = dst[i];
        const int a = int(s >> 24), t = int(lightness(d)) - mean;
        uint32_t out = uint32_t(keptChannel(int(d >> 24), a, a, -int(d >> 24))) << 24;
        for (int sh = 0; sh <= 16; sh += 8) {
            const int c = int((d >> sh) & 0xFF);
            out |= uint32_t(keptChannel(c, int((s >> sh) & 0xFF), a, t - c)) << sh;
        }
        dst[i] = out;
    }
}

} // namespace veluna::pixel
