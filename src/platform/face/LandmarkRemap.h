#pragma once
// Remap of the predictor's 68 points (iBUG-300W numbering) to the app's landmark table
// (contour 0-14, right brow 15-20, left brow 21-26, left eye 27-31, right eye 32-36, nose 37-47,
// outer lip 48-59, inner lip 60-65, mouth centre 66, nose tip 67; "left" is smaller x).
// Input and output are in the same units (any pixel space); the remap is affine-equivariant
// and mirrors exactly: a mirrored input gives the mirrored output.

#include "platform/face/FaceTypes.h"

namespace veluna {

Shape68 remapIbugToLandmarks(const Shape68& ibug);

// Left-right partner of each index (an index on the centre line is its own partner).
const std::array<int, LANDMARK_COUNT>& ibugMirrorIndex();
const std::array<int, LANDMARK_COUNT>& landmarkMirrorIndex();

} // namespace veluna
