#pragma once
// The tracker frame as the tracker reads it, made straight from the camera picture: turned a
// quarter (or not), mirrored and scaled into 8-bit grey in one pass over the picture's rows.
//
// Sampling is the colour tracker frame's: each frame pixel at its centre, bilinear, edges padded.
// Grey is the tracker's own weighting, 0.299 R + 0.587 G + 0.114 B, so the frame comes out within
// a level of the colour frame turned grey. Each source row is turned grey once, blended with its
// neighbour where the frame reads between rows, and sampled along its length.
//
// Input: 0xAARRGGBB rows (alpha not read), the picture-to-frame matrix. Output: the frame pixels
// inside the box the picture covers, replaced; the others are left as they were.

#include <cstdint>
#include <vector>

#include "platform/display/Matrix.h"

namespace veluna::tracking {

// Buffers of one conversion, kept by the caller so that a frame made every camera frame allocates
// nothing once they have grown to its size.
struct GreyFrameScratch {
    std::vector<int32_t> lineIndex, sampleIndex;
    std::vector<uint16_t> lineWeight, sampleWeight;
    std::vector<uint16_t> lineA, lineB; // two grey source rows, 128 steps a level
    std::vector<uint32_t> blended;
};

// Draws the `w` x `h` picture through `pictureToFrame` into `grey` (`frameW` x `frameH`). False,
// with nothing written, when the matrix is not a quarter turn with scale and mirror or the
// picture's box does not fall on whole frame pixels (the caller then takes the general path);
// true otherwise, also when nothing of the picture lands in the frame.
bool drawGreyFrame(const uint8_t* argb32, int w, int h, int strideBytes,
                   const Matrix& pictureToFrame, uint8_t* grey, int frameW, int frameH,
                   int frameStride, GreyFrameScratch& scratch);

} // namespace veluna::tracking
