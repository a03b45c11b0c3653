#pragma once
// Head rotation from the predictor's 68 points (iBUG-300W numbering, tracker-frame pixels) by
// fitting a generic 3D face with cv::solvePnP (pinhole camera, focal length = frame width,
// principal point at the frame centre).
// Output: radians, right-handed about the frame's axes (x right, y down, z into the scene), zero
// for a frontal upright face: x > 0 the face looks down, y > 0 it turns toward smaller x (its
// nose points left in the frame), z > 0 it is turned clockwise in the frame (the eye line
// descends to the right). Composition order R = Rz * Ry * Rx.

#include "platform/face/FaceMesh.h"
#include "platform/face/FaceTypes.h"

namespace veluna {

struct HeadRotation {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Returns false (and leaves `out` alone) when the fit fails.
bool estimateHeadRotation(const Shape68& ibug, int frameWidth, int frameHeight, HeadRotation& out);

// Head rotation from the face mesh's own 3D points (tracker-frame pixels, z into the scene): the
// head's axes from the outer eye corners (across) and the forehead to the chin (down), turned by
// a fixed offset that makes a frontal face read as the 68-point fit above reads it (so that the
// accessories, calibrated on that, sit the same with either model). Same convention and units as
// estimateHeadRotation; false (and `out` left alone) when the points are degenerate.
bool estimateMeshHeadRotation(const Mesh468& mesh, HeadRotation& out);

// The generic face projected into a frame of the given size after the rotation, centred at
// (cx, cy) with the eye corners about `eyeSpan` pixels apart: the six points the fit uses, at their
// iBUG indices (others zero). Lets tests and benchmarks make shapes with a known pose.
Shape68 projectGenericFace(const HeadRotation& r, double cx, double cy, double eyeSpan,
                           int frameWidth, int frameHeight);

} // namespace veluna
