#pragma once
// The per-frame judgement of a landmark fit and the motion model that places the next fit.
//
// Input: 68 points in the predictor's iBUG numbering (tracker-frame pixels) and, for the
// appearance check, a grey tracker frame. A shape's pose is its centre, its spread (RMS distance
// of the points from the centre, pixels) and the angle of its eye line (radians, > 0 when the line
// descends to the right). The judgement compares a fit with the pose it was predicted at, with
// the face's proportions when it was detected and with how the face looked then.

#include <array>

#include "platform/face/FaceTypes.h"

namespace veluna {

struct ShapePose {
    PointF centre;
    double spread = 0.0;
    double angle = 0.0;
};

ShapePose poseOf(const Shape68& s);

// `s` carried by the similarity that takes pose `from` to pose `to`.
Shape68 moveShape(const Shape68& s, const ShapePose& from, const ShapePose& to);

// The pose one frame ahead at constant velocity from the last two, with the change of spread and
// angle per frame bounded (a face does not double in size or turn 45 degrees between frames).
ShapePose predictPose(const ShapePose& previous, const ShapePose& current);

// RMS distance of `s` from `reference` after aligning the reference to it by a similarity, in
// units of the spread: 0 for the same proportions, ~0.05 for a change of expression, larger for a
// shape that has collapsed or bent out of a face's proportions.
double shapeDistance(const Shape68& s, const Shape68& reference);

// The face's look: a small grid of grey values sampled in the face's own frame (centred on the
// pose, scaled by its spread, turned with it), so a face that moves, turns in the picture or
// changes size samples the same spots.
constexpr int APPEARANCE_GRID = 12;
using Appearance = std::array<float, std::size_t{APPEARANCE_GRID} * APPEARANCE_GRID>;

void sampleAppearance(const GreyView& grey, const ShapePose& pose, Appearance& out);
// Normalised cross-correlation of two samples, -1..1 (0 when either is flat).
double appearanceMatch(const Appearance& a, const Appearance& b);

enum class FitVerdict {
    Good,   // the fit agrees with the prediction
    Refit,  // plausible, but away from where it was fitted: fit again where it landed
    Unsure, // the size, proportions or look are off: the detector must confirm the face
};

struct FitEvidence {
    ShapePose predicted; // where the fit was placed
    ShapePose fitted;    // where it landed
    double distance = 0; // shapeDistance from the detected face
    double match = 1;    // appearanceMatch with the detected face
};

FitVerdict judgeFit(const FitEvidence& e);

// The lower face (mouth and chin) of a fit judged on its own: a hand or an object over the mouth
// leaves the rest of the fit in place while its mouth points slide or shrink. `reference` is
// carried onto `s` by the similarity that best fits their upper faces (brows, nose and eyes, iBUG
// 17-47), which an occluded mouth does not move.
Shape68 alignOnUpperFace(const Shape68& reference, const Shape68& s);
// Whether the mouth of `s` is out of a face's proportions next to `expected` (the reference as
// alignOnUpperFace carries it): much narrower, or its centre moved toward or away from the nose by
// a large part of the eye span. A mouth that opens, smiles or talks stays within both.
bool mouthImplausible(const Shape68& s, const Shape68& expected);
// The lower face's own look window: centred on the mouth of `s`, half the face's spread.
ShapePose mouthPose(const Shape68& s);

} // namespace veluna
