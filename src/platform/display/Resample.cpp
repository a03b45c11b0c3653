#include "platform/display/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "platform/display/WideVectors.h"

namespace veluna::pixel {

namespace {

// Blend weights are fractions of 256: eight bits, one more than Cairo's bilinear filter keeps.
constexpr int WEIGHT_ONE = 256;

// (a (256 - w) + b w) / 256 per channel, rounded; two channels at a time in 16-bit lanes.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t iw = WEIGHT_ONE - w;
    uint32_t rb = ((a & 0xFF00FF) * iw + (b & 0xFF00FF) * w + 0x800080) >> 8;
    uint32_t ag = ((a >> 8) & 0xFF00FF) * iw + ((b >> 8) & 0xFF00FF) * w + 0x800080;
    return (rb & 0xFF00FF) | (ag & 0xFF00FF00);
}

#if defined(__SSE2__)
// blend() of four pixels; `wa` holds 256 - w and `wb` w in every 16-bit lane.
inline __m128i blend4(const uint32_t* a, const uint32_t* b, __m128i wa, __m128i wb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
    return _mm_packus_epi16(lo, hi);
}
#endif

#if defined(VELUNA_WIDE)
// blend4() of eight pixels.
WIDE inline __m256i blend8(const uint32_t* a, const uint32_t* b, __m256i wa, __m256i wb) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi16(0x80);
    __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(pa, zero), wa),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(pb, zero), wb));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(pa, zero), wa),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(pb, zero), wb));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), 8);
    return _mm256_packus_epi16(lo, hi);
}

// blendRows() eight pixels at a time.
WIDE void blendRowsWide(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n,
                        bool stream) {
    int i = 0;
    const __m256i wb = _mm256_set1_epi16(int16_t(w));
    const __m256i wa = _mm256_set1_epi16(int16_t(WEIGHT_ONE - w));
    if (!stream) {
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                w ? blend8(a + i, b + i, wa, wb)
                                  : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)));
    }
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i)
        out[i] = w ? blend(a[i], b[i], w) : a[i];
    if (w == 0) {
        for (; i + 8 <= n; i += 8)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)));
    } else {
        for (; i + 8 <= n; i += 8)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), blend8(a + i, b + i, wa, wb));
    }
    for (; i < n; ++i) out[i] = w ? blend(a[i], b[i], w) : a[i];
}
#endif

// out = blend(a, b, w) over a row; the same arithmetic as blend(). A weight of 0 copies `a`.
// With `stream` (pictures far larger than the caches, such as a whole screen) the output goes
// straight to memory instead of being read in first.
void blendRows(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n, bool stream,
               bool wide) {
#if defined(VELUNA_WIDE)
    if (wide) {
        blendRowsWide(a, b, w, out, n, stream);
        return;
    }
#else
    (void)wide;
#endif
    int i = 0;
#if defined(__SSE2__)
    const __m128i wb = _mm_set1_epi16(int16_t(w));
    const __m128i wa = _mm_set1_epi16(int16_t(WEIGHT_ONE - w));
    if (!stream) {
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             w ? blend4(a + i, b + i, wa, wb)
                               : _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    }
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; ++i)
        out[i] = w ? blend(a[i], b[i], w) : a[i];
    if (w == 0) {
        for (; i + 4 <= n; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    } else {
        for (; i + 4 <= n; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), blend4(a + i, b + i, wa, wb));
    }
#endif
    for (; i < n; ++i) out[i] = w ? blend(a[i], b[i], w) : a[i];
}

// For `count` destination pixels from `first`, the source index each samples along an axis of
// `size` pixels, where the destination centre c maps to the source coordinate scale * c + offset.
// The lower of the two neighbours and the weight of the upper; padded at both ends.
void axisTable(int first, int count, double scale, double offset, int size, int32_t step,
               std::vector<int32_t>& index, std::vector<uint16_t>& weight) {
    index.resize(size_t(count));
    weight.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double s = scale * (first + i + 0.5) + offset - 0.5;
        const double fl = std::floor(s);
        int i0 = int(std::clamp(fl, -1.0, double(size)));
        int w = int(std::lround((s - fl) * WEIGHT_ONE));
        if (w == WEIGHT_ONE) {
            ++i0;
            w = 0;
        }
        if (i0 < 0) {
            i0 = 0;
            w = 0;
        } else if (i0 >= size - 1) {
            i0 = size - 1;
            w = 0;
        }
        index[size_t(i)] = i0 * step;
        weight[size_t(i)] = uint16_t(w);
    }
}

// Lines of a turned picture are source columns, which a column-by-column walk would read across
// the rows a pixel at a time. They are blended LINE_BATCH at a time instead, reading each
// sampled row pair once per batch along the row (64 pixels, four cache lines; the next batch's
// four are fetched ahead). The destination is made in strips of TURNED_STRIP columns: a
// whole screen's width in one strip measured fastest (the batch stays in the second-level cache;
// narrower strips only add partly written lines). 64 lines measured faster than 32 on the large
// screens (each refill of the batch costs its columns' setup once per 64 pixels, not 32).
constexpr int LINE_BATCH = 64;
constexpr int TURNED_STRIP = 2048;
// Destination boxes of at least this many pixels (12 MB) are written with streaming stores;
// a smaller one stays cached for what is drawn over it next. Measured on the camera picture: a
// 1080 x 1920 screen gains a fifth from plain stores, a 1536 x 2048 one a little from streaming.
constexpr int64_t STREAM_PIXELS = 3 << 20;

#if defined(__SSE2__) || defined(VELUNA_WIDE)
// The next batch reads on along the row pairs of these four columns: far too many streams for the
// hardware to guess. All four cache lines of each row's 64 pixels past the batch: a camera frame
// fresh from memory (as every new one is) leaves any line not fetched ahead a miss of its own.
inline void prefetchNextBatch(std::initializer_list<const uint32_t*> rows, int srcStride) {
    for (const uint32_t* p : rows)
        for (int ahead : {LINE_BATCH, LINE_BATCH + 16, LINE_BATCH + 32, LINE_BATCH + 48}) {
            _mm_prefetch(reinterpret_cast<const char*>(p + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(p + srcStride + ahead), _MM_HINT_T0);
        }
}
#endif

#if defined(VELUNA_WIDE)
// The batch's lines for destination columns [0, cols - cols % 4), four columns at a time as in
// turnedLines, with eight pixels of each row pair blended at once: the two 4 x 4 blocks of each
// group (one per 128-bit half) are transposed together and stored to eight lines. `first` is the
// batch's first source column; the batch holds LINE_BATCH lines of `pitch` pixels.
WIDE int turnedBatchWide(const uint32_t* src, int srcStride, const int32_t* rowOffset,
                         const uint16_t* rowWeight, int first, int cols, uint32_t* batch,
                         size_t pitch) {
    int i = 0;
    for (; i + 4 <= cols; i += 4) {
        const uint32_t* p0 = src + rowOffset[i] + first;
        const uint32_t* p1 = src + rowOffset[i + 1] + first;
        const uint32_t* p2 = src + rowOffset[i + 2] + first;
        const uint32_t* p3 = src + rowOffset[i + 3] + first;
        const uint32_t* q0 = p0 + (rowWeight[i] ? srcStride : 0);
        const uint32_t* q1 = p1 + (rowWeight[i + 1] ? srcStride : 0);
        const uint32_t* q2 = p2 + (rowWeight[i + 2] ? srcStride : 0);
        const uint32_t* q3 = p3 + (rowWeight[i + 3] ? srcStride : 0);
        prefetchNextBatch({p0, p1, p2, p3}, srcStride);
        const __m256i wb0 = _mm256_set1_epi16(int16_t(rowWeight[i]));
        const __m256i wb1 = _mm256_set1_epi16(int16_t(rowWeight[i + 1]));
        const __m256i wb2 = _mm256_set1_epi16(int16_t(rowWeight[i + 2]));
        const __m256i wb3 = _mm256_set1_epi16(int16_t(rowWeight[i + 3]));
        const __m256i one = _mm256_set1_epi16(WEIGHT_ONE);
        const __m256i wa0 = _mm256_sub_epi16(one, wb0), wa1 = _mm256_sub_epi16(one, wb1);
        const __m256i wa2 = _mm256_sub_epi16(one, wb2), wa3 = _mm256_sub_epi16(one, wb3);
        uint32_t* line = batch + i;
        for (int j = 0; j < LINE_BATCH; j += 8, line += 8 * pitch) {
            const __m256 v0 = _mm256_castsi256_ps(blend8(p0 + j, q0 + j, wa0, wb0));
            const __m256 v1 = _mm256_castsi256_ps(blend8(p1 + j, q1 + j, wa1, wb1));
            const __m256 v2 = _mm256_castsi256_ps(blend8(p2 + j, q2 + j, wa2, wb2));
            const __m256 v3 = _mm256_castsi256_ps(blend8(p3 + j, q3 + j, wa3, wb3));
            // The 4 x 4 transpose within each half.
            const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
            const __m256 t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
            const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                                 _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
            for (int k = 0; k < 4; ++k) {
                _mm_storeu_ps(reinterpret_cast<float*>(line + size_t(k) * pitch),
                              _mm256_castps256_ps128(r[k]));
                _mm_storeu_ps(reinterpret_cast<float*>(line + size_t(k + 4) * pitch),
                              _mm256_extractf128_ps(r[k], 1));
            }
        }
    }
    return i;
}
#endif

void turnedLines(const uint32_t* src, int w, int srcStride, bool ascending,
                 const int32_t* rowOffset, const uint16_t* rowWeight, int cols, int rows,
                 ResampleScratch& s, uint32_t* dst, int dstStride, bool stream) {
    // Lines a little longer than the strip, so that the batch's rows do not share cache sets.
    const size_t pitch = size_t(cols) + 16;
    s.lines.resize(pitch * LINE_BATCH);
    uint32_t* batch = s.lines.data();
    int first = 0, count = 0; // the source columns [first, first + count) held in `batch`
    auto fill = [&](int lo, int hi) {
        first = ascending ? lo : std::max(0, hi - LINE_BATCH + 1);
        count = std::min(LINE_BATCH, w - first);
        int i = 0;
#if defined(VELUNA_WIDE)
        if (count == LINE_BATCH && s.wide)
            i = turnedBatchWide(src, srcStride, rowOffset, rowWeight, first, cols, batch, pitch);
#endif
#if defined(__SSE2__)
        // Four destination columns at a time: blend their row pairs four pixels at a time, then
        // transpose the 4 x 4 blocks so that each line is stored four columns at once.
        if (count == LINE_BATCH) {
            for (; i + 4 <= cols; i += 4) {
                // Named rather than in arrays, so that the four columns' pointers and weights
                // stay in registers through the batch.
                const uint32_t* p0 = src + rowOffset[i] + first;
                const uint32_t* p1 = src + rowOffset[i + 1] + first;
                const uint32_t* p2 = src + rowOffset[i + 2] + first;
                const uint32_t* p3 = src + rowOffset[i + 3] + first;
                const uint32_t* q0 = p0 + (rowWeight[i] ? srcStride : 0);
                const uint32_t* q1 = p1 + (rowWeight[i + 1] ? srcStride : 0);
                const uint32_t* q2 = p2 + (rowWeight[i + 2] ? srcStride : 0);
                const uint32_t* q3 = p3 + (rowWeight[i + 3] ? srcStride : 0);
                prefetchNextBatch({p0, p1, p2, p3}, srcStride);
                const __m128i wb0 = _mm_set1_epi16(int16_t(rowWeight[i]));
                const __m128i wb1 = _mm_set1_epi16(int16_t(rowWeight[i + 1]));
                const __m128i wb2 = _mm_set1_epi16(int16_t(rowWeight[i + 2]));
                const __m128i wb3 = _mm_set1_epi16(int16_t(rowWeight[i + 3]));
                const __m128i one = _mm_set1_epi16(WEIGHT_ONE);
                const __m128i wa0 = _mm_sub_epi16(one, wb0), wa1 = _mm_sub_epi16(one, wb1);
                const __m128i wa2 = _mm_sub_epi16(one, wb2), wa3 = _mm_sub_epi16(one, wb3);
                uint32_t* line = batch + i;
                for (int j = 0; j < LINE_BATCH; j += 4, line += 4 * pitch) {
                    __m128 v0 = _mm_castsi128_ps(blend4(p0 + j, q0 + j, wa0, wb0));
                    __m128 v1 = _mm_castsi128_ps(blend4(p1 + j, q1 + j, wa1, wb1));
                    __m128 v2 = _mm_castsi128_ps(blend4(p2 + j, q2 + j, wa2, wb2));
                    __m128 v3 = _mm_castsi128_ps(blend4(p3 + j, q3 + j, wa3, wb3));
                    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
                    _mm_storeu_ps(reinterpret_cast<float*>(line), v0);
                    _mm_storeu_ps(reinterpret_cast<float*>(line + pitch), v1);
                    _mm_storeu_ps(reinterpret_cast<float*>(line + 2 * pitch), v2);
                    _mm_storeu_ps(reinterpret_cast<float*>(line + 3 * pitch), v3);
                }
            }
        }
#endif
        for (; i < cols; ++i) {
            const uint32_t* p = src + rowOffset[i] + first;
            const uint32_t wr = rowWeight[i];
            if (wr == 0) {
                for (int k = 0; k < count; ++k) batch[size_t(k) * pitch + i] = p[k];
            } else {
                const uint32_t* q = p + srcStride;
                for (int k = 0; k < count; ++k)
                    batch[size_t(k) * pitch + i] = blend(p[k], q[k], wr);
            }
        }
    };
    for (int r = 0; r < rows; ++r) {
        const int l0 = s.lineOffset[size_t(r)];
        const uint32_t wl = s.lineWeight[size_t(r)];
        const int l1 = wl ? std::min(l0 + 1, w - 1) : l0;
        if (l0 < first || l1 >= first + count) fill(l0, l1);
        uint32_t* out = dst + size_t(r) * size_t(dstStride);
        const uint32_t* a = batch + size_t(l0 - first) * pitch;
        blendRows(a, batch + size_t(l1 - first) * pitch, wl, out, cols, stream, s.wide);
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Whether every sample of an axis table has the weight `w` and consecutive destination pixels
// read source pixels `step` apart in either direction; the direction in `dir` (+1 or -1; +1 for a
// single pixel). Weight 0 and the pixel step: every sample is a source pixel (scale 1). Weight
// one half and two steps: every sample lies midway between two pixels (an exact halving).
bool evenSteps(const std::vector<int32_t>& index, const std::vector<uint16_t>& weight, uint16_t w,
               int32_t step, int& dir) {
    dir = 1;
    for (uint16_t wi : weight)
        if (wi != w) return false;
    if (index.size() < 2) return true;
    const int32_t d = index[1] - index[0];
    if (d != step && d != -step) return false;
    for (size_t i = 2; i < index.size(); ++i)
        if (index[i] - index[i - 1] != d) return false;
    dir = d == step ? 1 : -1;
    return true;
}

#if defined(__SSE2__)
// Four pixels from `p` on: in memory order, or read backwards from p[0] (p[0], p[-1], ...).
inline __m128 load4(const uint32_t* p, bool backwards) {
    if (!backwards) return _mm_loadu_ps(reinterpret_cast<const float*>(p));
    return _mm_shuffle_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p - 3)),
                          _mm_loadu_ps(reinterpret_cast<const float*>(p - 3)), 0x1B);
}
#endif

// A quarter turn at scale 1 on whole pixels: out(x, y) = base[x * xStep + y * yStep], where
// xStep is a source row (plus or minus) and yStep a pixel (plus or minus). Every pixel is a copy,
// the same as the blended path gives with zero weights, made in 4 x 4 blocks that are transposed
// in registers and stored straight into the destination, eight rows at a time: each source row
// gives 32 bytes per block, and the eight destination rows are eight write streams.
// How far along the source rows turnedCopy fetches ahead: two cache lines.
constexpr int COPY_AHEAD = 32;

void turnedCopy(const uint32_t* base, int32_t xStep, int yDir, uint32_t* dst, int dstStride,
                int cols, int rows, bool stream) {
    auto at = [&](int x, int y) {
        return base + std::ptrdiff_t(x) * xStep + std::ptrdiff_t(y) * yDir;
    };
    int y = 0;
#if defined(__SSE2__)
    const bool backwards = yDir < 0;
    // Columns before the first 16-byte boundary of the rows (the same on every row when the stride
    // keeps 16-byte steps) are copied one at a time, so that the blocks store aligned.
    const bool alignedRows = dstStride % 4 == 0;
    const int head =
        alignedRows ? std::min(cols, int((16 - (reinterpret_cast<uintptr_t>(dst) & 15)) / 4 & 3))
                    : 0;
    const bool streamRows = stream && alignedRows && (reinterpret_cast<uintptr_t>(dst) & 3) == 0;
    auto store = [&](uint32_t* out, __m128 v) {
        if (streamRows) _mm_stream_ps(reinterpret_cast<float*>(out), v);
        else _mm_storeu_ps(reinterpret_cast<float*>(out), v);
    };
    // `blocks` 4 x 4 blocks down from row y, at every four columns from `head` on. The band
    // reads 32 bytes of each of `cols` source rows: a stride across pages that the hardware does
    // not follow, so a camera frame fresh from memory (as every new one is) would be read a cache
    // miss at a time. Once per cache line of the rows the line COPY_AHEAD pixels on is fetched.
    auto band = [&](int y0, int blocks) {
        const bool fetch = y0 % 16 == 0 && y0 + COPY_AHEAD < rows;
        for (int x = head; x + 4 <= cols; x += 4) {
            if (fetch)
                for (int t = 0; t < 4; ++t)
                    _mm_prefetch(reinterpret_cast<const char*>(at(x + t, y0 + COPY_AHEAD)),
                                 _MM_HINT_T0);
            for (int k = 0; k < blocks; ++k) {
                const int yk = y0 + 4 * k;
                __m128 v0 = load4(at(x, yk), backwards);
                __m128 v1 = load4(at(x + 1, yk), backwards);
                __m128 v2 = load4(at(x + 2, yk), backwards);
                __m128 v3 = load4(at(x + 3, yk), backwards);
                _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
                uint32_t* out = dst + size_t(yk) * size_t(dstStride) + x;
                store(out, v0);
                store(out + dstStride, v1);
                store(out + 2 * size_t(dstStride), v2);
                store(out + 3 * size_t(dstStride), v3);
            }
        }
    };
    for (; y + 8 <= rows; y += 8) band(y, 2);
    for (; y + 4 <= rows; y += 4) band(y, 1);
    // The head and tail columns of the rows made in blocks.
    const int tail = head + (cols - head) / 4 * 4;
    for (int r = 0; r < y; ++r) {
        uint32_t* out = dst + size_t(r) * size_t(dstStride);
        for (int x = 0; x < head; ++x) out[x] = *at(x, r);
        for (int x = tail; x < cols; ++x) out[x] = *at(x, r);
    }
    if (streamRows) _mm_sfence();
#endif
    for (; y < rows; ++y) {
        uint32_t* out = dst + size_t(y) * size_t(dstStride);
        for (int x = 0; x < cols; ++x) out[x] = *at(x, y);
    }
}

// A quarter turn at scale one half on pixel pairs (a tracker frame from the camera's):
// out(x, y) = blend(blend(p, p + row), blend(q, q + row)) at weight one half, where p is
// base[x * xStep + y * 2 yDir], q the pixel after it and row one source row on; the same rounding
// as the blended path (a blend at one half is the rounded-up average of two levels). Four by
// four destination pixels at a time: the row pairs of four columns averaged, then their
// neighbouring pixels, transposed in registers and stored straight into the destination.
void turnedHalf(const uint32_t* base, int32_t xStep, int32_t row, int yDir, uint32_t* dst,
                int dstStride, int cols, int rows) {
    auto one = [&](int x, int y) {
        const uint32_t* p = base + std::ptrdiff_t(x) * xStep + std::ptrdiff_t(2 * y) * yDir;
        return blend(blend(p[0], p[row], WEIGHT_ONE / 2), blend(p[1], p[row + 1], WEIGHT_ONE / 2),
                     WEIGHT_ONE / 2);
    };
    int y = 0;
#if defined(__SSE2__)
    for (; y + 4 <= rows; y += 4) {
        // The eight source pixels of the four destination rows start at `lo` along each row.
        const std::ptrdiff_t lo = yDir > 0 ? std::ptrdiff_t(2 * y) : std::ptrdiff_t(-2 * y - 6);
        uint32_t* out = dst + size_t(y) * size_t(dstStride);
        int x = 0;
        // The four destination rows of column x + t: its row pair averaged, then neighbours.
        auto column = [&](int x, int t) {
            const uint32_t* p = base + std::ptrdiff_t(x + t) * xStep + lo;
            const __m128i a =
                _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + row)));
            const __m128i b =
                _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + row + 4)));
            const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), 0x88);
            const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), 0xDD);
            const __m128 pairs =
                _mm_castsi128_ps(_mm_avg_epu8(_mm_castps_si128(even), _mm_castps_si128(odd)));
            return yDir < 0 ? _mm_shuffle_ps(pairs, pairs, 0x1B) : pairs;
        };
        // As in turnedCopy: once per cache line of the row pairs, the line COPY_AHEAD on.
        const bool fetch = y % 8 == 0 && 2 * y + COPY_AHEAD + 8 <= 2 * rows;
        const std::ptrdiff_t ahead = lo + (yDir > 0 ? COPY_AHEAD : -COPY_AHEAD);
        for (; x + 4 <= cols; x += 4) {
            if (fetch)
                for (int t = 0; t < 4; ++t) {
                    const uint32_t* p = base + std::ptrdiff_t(x + t) * xStep + ahead;
                    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(p + row), _MM_HINT_T0);
                }
            __m128 v0 = column(x, 0), v1 = column(x, 1), v2 = column(x, 2), v3 = column(x, 3);
            _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
            _mm_storeu_ps(reinterpret_cast<float*>(out + x), v0);
            _mm_storeu_ps(reinterpret_cast<float*>(out + size_t(dstStride) + x), v1);
            _mm_storeu_ps(reinterpret_cast<float*>(out + 2 * size_t(dstStride) + x), v2);
            _mm_storeu_ps(reinterpret_cast<float*>(out + 3 * size_t(dstStride) + x), v3);
        }
        for (; x < cols; ++x)
            for (int k = 0; k < 4; ++k) out[size_t(k) * size_t(dstStride) + x] = one(x, y + k);
    }
#endif
    for (; y < rows; ++y) {
        uint32_t* out = dst + size_t(y) * size_t(dstStride);
        for (int x = 0; x < cols; ++x) out[x] = one(x, y);
    }
}

// An unturned picture at scale 1 on whole pixels: each destination row is a source row, read
// forwards (a copy) or backwards (a mirror).
void straightCopy(const uint32_t* base, int xDir, int32_t yStep, uint32_t* dst, int dstStride,
                  int cols, int rows) {
    for (int y = 0; y < rows; ++y) {
        const uint32_t* in = base + std::ptrdiff_t(y) * yStep;
        uint32_t* out = dst + size_t(y) * size_t(dstStride);
        if (xDir > 0) {
            std::memcpy(out, in, size_t(cols) * 4);
            continue;
        }
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= cols; x += 4)
            _mm_storeu_ps(reinterpret_cast<float*>(out + x), load4(in - x, true));
#endif
        for (; x < cols; ++x) out[x] = in[-x];
    }
}

} // namespace

bool wideResampleAvailable() { return wideVectorsAvailable(); }

Matrix snapQuarterTurn(const Matrix& m) {
    // Terms this far below the largest are rounding left by a turn through sin and cos.
    const double tiny =
        1e-9 * std::max({std::abs(m.a), std::abs(m.b), std::abs(m.c), std::abs(m.d)});
    auto snap = [tiny](double v) { return std::abs(v) < tiny ? 0.0 : v; };
    return {snap(m.a), snap(m.b), snap(m.c), snap(m.d), m.tx, m.ty};
}

bool isQuarterTurn(const Matrix& m) {
    const Matrix s = snapQuarterTurn(m);
    double det = s.determinant();
    if (!std::isfinite(det) || std::abs(det) < 1e-12 || !std::isfinite(s.tx) ||
        !std::isfinite(s.ty))
        return false;
    return (s.b == 0 && s.c == 0) || (s.a == 0 && s.d == 0);
}

void resampleQuarterTurn(const uint32_t* src, int w, int h, int srcStride, const Matrix& srcToDst,
                         uint32_t* dst, int dstStride, int x0, int y0, int x1, int y1,
                         ResampleScratch& s) {
    if (!src || !dst || w <= 0 || h <= 0 || x1 <= x0 || y1 <= y0 || !isQuarterTurn(srcToDst))
        return;
    const Matrix m = snapQuarterTurn(srcToDst);
    const Matrix inv = m.inverted();
    const bool turned = m.a == 0;
    const int cols = x1 - x0, rows = y1 - y0;
    // Destination x walks along a source line (a row, or a column when turned); destination y
    // picks the line.
    if (!turned) {
        axisTable(x0, cols, inv.a, inv.tx, w, 1, s.colOffset, s.colWeight);
        axisTable(y0, rows, inv.d, inv.ty, h, srcStride, s.lineOffset, s.lineWeight);
    } else {
        axisTable(x0, cols, inv.b, inv.ty, h, srcStride, s.colOffset, s.colWeight);
        axisTable(y0, rows, inv.c, inv.tx, w, 1, s.lineOffset, s.lineWeight);
    }
    const int32_t* colOffset = s.colOffset.data();
    const uint16_t* colWeight = s.colWeight.data();
    const bool stream = int64_t(cols) * rows >= STREAM_PIXELS;
    // At scale 1 on whole pixels every destination pixel is one source pixel: copied.
    int colDir = 1, lineDir = 1;
    if (evenSteps(s.colOffset, s.colWeight, 0, turned ? srcStride : 1, colDir) &&
        evenSteps(s.lineOffset, s.lineWeight, 0, turned ? 1 : srcStride, lineDir)) {
        const uint32_t* base = src + colOffset[0] + s.lineOffset[0];
        uint32_t* out = dst + size_t(y0) * size_t(dstStride) + x0;
        if (turned)
            turnedCopy(base, colDir * srcStride, lineDir, out, dstStride, cols, rows, stream);
        else straightCopy(base, colDir, lineDir * srcStride, out, dstStride, cols, rows);
        return;
    }
    // A turned picture at half size on pixel pairs: each destination pixel averages a 2 x 2 block.
    if (turned && evenSteps(s.colOffset, s.colWeight, WEIGHT_ONE / 2, 2 * srcStride, colDir) &&
        evenSteps(s.lineOffset, s.lineWeight, WEIGHT_ONE / 2, 2, lineDir)) {
        turnedHalf(src + colOffset[0] + s.lineOffset[0], colDir * 2 * srcStride, srcStride, lineDir,
                   dst + size_t(y0) * size_t(dstStride) + x0, dstStride, cols, rows);
        return;
    }
    if (turned) {
        // In strips of destination columns, so that the source rows a strip samples stay in
        // the cache while its rows are made.
        // Strips after the first start on a cache line, so that only the box's own edges write
        // lines in part.
        uint32_t* first = dst + size_t(y0) * size_t(dstStride) + x0;
        int width = TURNED_STRIP - int((reinterpret_cast<uintptr_t>(first) & 63) / 4);
        for (int xs = 0; xs < cols; xs += width, width = TURNED_STRIP) {
            turnedLines(src, w, srcStride, inv.c > 0, colOffset + xs, colWeight + xs,
                        std::min(width, cols - xs), rows, s, first + xs, dstStride, stream);
        }
        return;
    }
    // Two blended source rows, reused while consecutive destination rows sample the same pair.
    const int32_t lastLine = (h - 1) * srcStride;
    s.lines.resize(size_t(cols) * 2);
    uint32_t* slot[2] = {s.lines.data(), s.lines.data() + cols};
    int32_t slotLine[2] = {-1, -1};
    auto slotOf = [&](int32_t offset) {
        return slotLine[0] == offset ? 0 : slotLine[1] == offset ? 1 : -1;
    };
    // The slot holding the blended line at `offset`, filled into the slot other than `keep`.
    auto line = [&](int32_t offset, int keep) {
        int k = slotOf(offset);
        if (k >= 0) return k;
        k = keep == 0 ? 1 : 0;
        const uint32_t* base = src + offset;
        uint32_t* out = slot[k];
        for (int i = 0; i < cols; ++i) {
            const uint32_t* p = base + colOffset[i];
            out[i] = colWeight[i] ? blend(p[0], p[1], colWeight[i]) : p[0];
        }
        slotLine[k] = offset;
        return k;
    };
    for (int r = 0; r < rows; ++r) {
        const int32_t l0 = s.lineOffset[size_t(r)];
        const uint32_t wl = s.lineWeight[size_t(r)];
        uint32_t* out = dst + size_t(y0 + r) * size_t(dstStride) + x0;
        if (wl == 0) {
            const uint32_t* a = slot[line(l0, -1)];
            blendRows(a, a, 0, out, cols, stream, s.wide);
            continue;
        }
        const int32_t l1 = std::min(l0 + srcStride, lastLine);
        // The line shared with the previous row stays; the other slot takes the new one.
        const int a = line(l0, slotOf(l1));
        const int b = line(l1, a);
        blendRows(slot[a], slot[b], wl, out, cols, stream, s.wide);
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace veluna::pixel
