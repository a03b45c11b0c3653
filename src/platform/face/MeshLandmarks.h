#pragma once
// The face mesh's vertices that stand for the predictor's 68 points (iBUG-300W numbering), so
// that a mesh fit feeds everything the 68 points feed: the fit judgement, the smoothing, the head
// rotation and the landmark table (LandmarkRemap.h).
//
// The table was derived on the portrait (the astronaut picture at 360 x 640 and 480 x 640, and
// mirrored): for each of the 68 points, the vertex whose summed distance to the predictor's fit
// over the three frames is smallest; the tests check that the mesh so mapped lands within a few
// pixels of the predictor's fit there. Input and output in the same units.

#include <array>

#include "platform/face/FaceMesh.h"
#include "platform/face/FaceTypes.h"

namespace veluna {

// The vertex for each iBUG point.
const std::array<int, LANDMARK_COUNT>& meshIbugVertices();

Shape68 meshToIbug(const Mesh468& mesh);

} // namespace veluna
