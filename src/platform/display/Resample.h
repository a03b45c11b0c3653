#pragma once
// Resampling of an opaque picture through a transform that keeps the axes parallel: a quarter
// turn or none, with any scale and mirror. Such a transform is separable (one destination axis
// reads one source axis), so a bilinear sample is two one-dimensional blends: one along the
// source lines the destination rows need, one between two of those blended lines. The result
// matches Cairo's bilinear filter with padded edges to within a level or two, in one
// pass over the destination. (Nearest sampling is left to Cairo: its choice at pixel edges
// depends on fixed-point rounding not worth copying.)
//
// Input: premultiplied 0xAARRGGBB rows (stride in pixels), a source-to-destination matrix and an
// integer box of the destination. Output: the box's pixels, replaced.

#include <cstdint>
#include <vector>

#include "platform/display/Matrix.h"

namespace veluna::pixel {

// Whether `m` is invertible and turns by a multiple of 90 degrees (scale and mirror allowed),
// counting terms a billionth of the largest as the zeros they stand for.
bool isQuarterTurn(const Matrix& m);
// `m` with those near-zero terms set to zero.
Matrix snapQuarterTurn(const Matrix& m);

// Whether this processor runs the 256-bit variants of the resample.
bool wideResampleAvailable();

// Buffers of one resample, kept by the caller so that a picture drawn every frame allocates
// nothing once they have grown to its size.
struct ResampleScratch {
    // Blend eight pixels at a time with the processor's 256-bit vectors where it has them; off,
    // four at a time (the fallback, the same pixels to the bit).
    bool wide = wideResampleAvailable();
    std::vector<int32_t> colOffset, lineOffset;
    std::vector<uint16_t> colWeight, lineWeight;
    std::vector<uint32_t> lines;
};

// Draws the `w` x `h` picture at `src` through `srcToDst` (isQuarterTurn must hold) into the box
// [x0, x1) x [y0, y1) of `dst`, sampling each destination pixel at its centre with a bilinear
// filter. Does nothing for an empty box or picture.
void resampleQuarterTurn(const uint32_t* src, int w, int h, int srcStride, const Matrix& srcToDst,
                         uint32_t* dst, int dstStride, int x0, int y0, int x1, int y1,
                         ResampleScratch& scratch);

} // namespace veluna::pixel
