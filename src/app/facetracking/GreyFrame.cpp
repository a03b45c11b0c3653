#include "app/facetracking/GreyFrame.h"

#include <algorithm>
#include <cmath>

#include "platform/display/Resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veluna::tracking {

namespace {

// Blend weights are fractions of 256.
constexpr int WEIGHT_ONE = 256;
// Luma weights in 14 bits (0.299, 0.587, 0.114), as the tracker's own grey conversion has them.
constexpr int R_WEIGHT = 4899, G_WEIGHT = 9617, B_WEIGHT = 1868;
// Grey rows are kept at 128 steps a grey level: 14-bit sums shifted by GREY_SHIFT.
constexpr int GREY_SHIFT = 7;
// A blended sample holds 2^(GREY_SHIFT_TOTAL) steps a level: the row steps times two weights.
constexpr int SAMPLE_SHIFT = 14 - GREY_SHIFT + 16;

inline bool nearInteger(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// For `count` frame pixels from `first` along an axis where frame coordinate f maps to picture
// coordinate scale * f + offset, the lower picture index each samples (of `size`) and the weight
// of the upper one, padded at both ends.
void axisTable(int first, int count, double scale, double offset, int size,
               std::vector<int32_t>& index, std::vector<uint16_t>& weight) {
    index.resize(size_t(count));
    weight.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double s = scale * (first + i + 0.5) + offset - 0.5;
        const double fl = std::floor(s);
        int i0 = int(std::clamp(fl, -1.0, double(size)));
        int wt = int(std::lround((s - fl) * WEIGHT_ONE));
        if (wt == WEIGHT_ONE) {
            ++i0;
            wt = 0;
        }
        if (i0 < 0) {
            i0 = 0;
            wt = 0;
        } else if (i0 >= size - 1) {
            i0 = size - 1;
            wt = 0;
        }
        index[size_t(i)] = i0;
        weight[size_t(i)] = uint16_t(wt);
    }
}

// `n` pixels of a row in grey, 128 steps a level.
void greyRow(const uint32_t* src, int n, uint16_t* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Memory order B, G, R, A: the weights of one pixel in four 16-bit lanes, twice.
    const __m128i weights =
        _mm_setr_epi16(B_WEIGHT, G_WEIGHT, R_WEIGHT, 0, B_WEIGHT, G_WEIGHT, R_WEIGHT, 0);
    const __m128i round = _mm_set1_epi32(1 << (GREY_SHIFT - 1));
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Per pixel two 32-bit sums (B and G, R and 0), added pairwise.
        __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);
        __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);
        lo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));
        hi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
        __m128i sums = _mm_unpacklo_epi64(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 2, 0)),
                                          _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 2, 0)));
        sums = _mm_srli_epi32(_mm_add_epi32(sums, round), GREY_SHIFT);
        // At most 255 * 128: the signed pack keeps it.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(sums, sums));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t p = src[i];
        const uint32_t sum =
            (p & 0xFF) * B_WEIGHT + ((p >> 8) & 0xFF) * G_WEIGHT + ((p >> 16) & 0xFF) * R_WEIGHT;
        out[i] = uint16_t((sum + (1u << (GREY_SHIFT - 1))) >> GREY_SHIFT);
    }
}

} // namespace

bool drawGreyFrame(const uint8_t* argb32, int w, int h, int strideBytes,
                   const Matrix& pictureToFrame, uint8_t* grey, int frameW, int frameH,
                   int frameStride, GreyFrameScratch& s) {
    if (!argb32 || w <= 0 || h <= 0 || strideBytes < w * 4 || strideBytes % 4 != 0 || !grey ||
        frameW <= 0 || frameH <= 0 || frameStride < frameW)
        return false;
    if (!pixel::isQuarterTurn(pictureToFrame)) return false;
    const Matrix q = pixel::snapQuarterTurn(pictureToFrame);
    const Rect box = q.transformRect({0, 0, double(w), double(h)});
    if (!nearInteger(box.x) || !nearInteger(box.y) || !nearInteger(box.right()) ||
        !nearInteger(box.bottom()))
        return false;
    const int x0 = int(std::max(0.0, std::round(box.x)));
    const int y0 = int(std::max(0.0, std::round(box.y)));
    const int x1 = int(std::min(double(frameW), std::round(box.right())));
    const int y1 = int(std::min(double(frameH), std::round(box.bottom())));
    if (x1 <= x0 || y1 <= y0) return true;

    // One frame axis reads the picture's rows ("lines"), the other its columns ("samples"). A
    // turned picture (a = d = 0): frame x = c * row + tx, frame y = b * column + ty.
    const bool turned = q.a == 0;
    const double lineScale = turned ? q.c : q.d, lineOffset = turned ? q.tx : q.ty;
    const double sampleScale = turned ? q.b : q.a, sampleOffset = turned ? q.ty : q.tx;
    const int lineFirst = turned ? x0 : y0, lineCount = turned ? x1 - x0 : y1 - y0;
    const int sampleFirst = turned ? y0 : x0, sampleCount = turned ? y1 - y0 : x1 - x0;
    const size_t lineStep = turned ? 1 : size_t(frameStride);
    const size_t sampleStep = turned ? size_t(frameStride) : 1;
    axisTable(lineFirst, lineCount, 1.0 / lineScale, -lineOffset / lineScale, h, s.lineIndex,
              s.lineWeight);
    axisTable(sampleFirst, sampleCount, 1.0 / sampleScale, -sampleOffset / sampleScale, w,
              s.sampleIndex, s.sampleWeight);

    // Only the picture columns the samples read are turned grey.
    const auto [lowest, highest] = std::minmax_element(s.sampleIndex.begin(), s.sampleIndex.end());
    const int c0 = *lowest, c1 = std::min(*highest + 1, w - 1);
    const int span = c1 - c0 + 1;
    for (int32_t& c : s.sampleIndex) c -= c0;
    s.lineA.resize(size_t(span));
    s.lineB.resize(size_t(span));
    s.blended.resize(size_t(span));
    int heldA = -1, heldB = -1; // the picture rows now in lineA and lineB
    auto rowOf = [&](int r) {
        return reinterpret_cast<const uint32_t*>(argb32 + size_t(r) * size_t(strideBytes)) + c0;
    };

    uint8_t* out = grey + size_t(y0) * size_t(frameStride) + size_t(x0);
    for (int i = 0; i < lineCount; ++i) {
        const int r0 = s.lineIndex[size_t(i)];
        const uint32_t wl = s.lineWeight[size_t(i)];
        const int r1 = wl ? std::min(r0 + 1, h - 1) : r0;
        // Rows move on one or two at a time: the lower row is often the last upper one.
        if (heldA != r0) {
            if (heldB == r0) {
                std::swap(s.lineA, s.lineB);
                std::swap(heldA, heldB);
            } else {
                greyRow(rowOf(r0), span, s.lineA.data());
                heldA = r0;
            }
        }
        if (r1 != r0 && heldB != r1) {
            greyRow(rowOf(r1), span, s.lineB.data());
            heldB = r1;
        }
        const uint16_t* a = s.lineA.data();
        const uint16_t* b = r1 != r0 ? s.lineB.data() : a;
        uint32_t* blended = s.blended.data();
        const uint32_t wa = WEIGHT_ONE - wl;
        for (int k = 0; k < span; ++k) blended[k] = a[k] * wa + b[k] * wl;
        uint8_t* o = out + size_t(i) * lineStep;
        for (int j = 0; j < sampleCount; ++j) {
            const int k = s.sampleIndex[size_t(j)];
            const uint32_t ws = s.sampleWeight[size_t(j)];
            const uint32_t v =
                ws ? blended[k] * (WEIGHT_ONE - ws) + blended[k + 1] * ws : blended[k] * WEIGHT_ONE;
            o[size_t(j) * sampleStep] = uint8_t((v + (1u << (SAMPLE_SHIFT - 1))) >> SAMPLE_SHIFT);
        }
    }
    return true;
}

} // namespace veluna::tracking
