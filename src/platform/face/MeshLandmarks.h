#pragma once
// The face mesh's vertices that stand for the predictor's 68 points (iBUG-300W numbering), so
// that a mesh fit feeds everything the 68 points feed: the fit judgement, the smoothing, the head
// rotation and the landmark table (LandmarkRemap.h).
//
// Each point is a blend of up to four vertices, the weights none negative and summing to one (a
// point inside the vertices, so the blend never magnifies the network's own noise). The blends
// were fitted by least squares on the 18 annotated training faces that Debian's libdlib19.1 ships
// among its examples (their crops scaled to a 360 x 640 frame with 75 pixels between the eye
// centres): per point, the vertex the first table took (the nearest to the predictor's fit on the
// portrait) and the three vertices nearest the annotation on average, the pull toward the first
// chosen by leave-one-out (veluna_tracker_eval --annotated ... --fit-mapping). On that example
// set's 25 testing faces the blends bring the mean error from 7.1 to 6.0 % of the eye distance,
// the jaw from 10.6 to 9.4 %. The tests check that the mesh so mapped lands within a few pixels of
// the predictor's fit on the portrait. Input and output in the same units.

#include <array>

#include "platform/face/FaceMesh.h"
#include "platform/face/FaceTypes.h"

namespace veluna {

// One vertex of a blend and its weight.
struct MeshBlendPart {
    int vertex = 0;
    double weight = 0.0;
};
// Up to four vertices, the first the single vertex that stood for the point before (unused ones
// weigh zero).
using MeshBlend = std::array<MeshBlendPart, 4>;

// The blend for each iBUG point.
const std::array<MeshBlend, LANDMARK_COUNT>& meshIbugBlends();

Shape68 meshToIbug(const Mesh468& mesh);

} // namespace veluna
