#pragma once
// Pure computations of the face tracking driver.
//
// frameTransform: camera picture pixels (landscape sensor frame) -> tracker frame pixels, for a
//   camera index, the device's SDK level and the scale s = tracker height / camera width.
// faceRotationDegrees: head rotation in radians -> whole degrees [pitch, -yaw, roll].
// faceScaleFor: eye distance in face-space units and yaw in whole degrees -> face size factor.

#include <array>
#include <string>

#include "platform/display/Matrix.h"
#include "platform/face/HeadPose.h"

namespace veluna::tracking {

// Degrees per radian, as the driver converts its quarter turn.
constexpr double DEGREES_PER_RADIAN = 57.2957795;
// SDK levels above this mount the front sensor the other way round.
constexpr int SDK_FRONT_TURN_LIMIT = 99;
// Eye distance (points 28 to 33) of a face at scale 1, in face-space units.
constexpr double UNIT_EYE_DISTANCE = 125.0;

// Index "1" is the front camera (mirrored); every other index is the back camera. Built as
// scale, then quarter turn, then translation; entries that the turn leaves within rounding of 0
// are made exactly 0 so that drawing takes the lossless quarter-turn path.
Matrix frameTransform(const std::string& cameraIndex, int sdkLevel, double s, int trackerWidth,
                      int trackerHeight);

// The try-on screen's video surface: camera picture pixels -> screen pixels. Rotate, translate,
// then scale by s = screen width / camera height; the front camera (index "1") is mirrored, the
// back one is not.
Matrix videoSurfaceMatrix(const std::string& cameraIndex, int sdkLevel, double screenWidth,
                          int cameraWidth, int cameraHeight);

// [trunc(x deg), -trunc(y deg), trunc(z deg)]: only the rotation about Y changes sign.
std::array<int, 3> faceRotationDegrees(const HeadRotation& r);

// d / 125 + (1 - (d - |yaw|) / d); for d <= 0 (coincident eye points) it is 1, the neutral scale.
double faceScaleFor(double eyeDistance, int yawDegrees);

} // namespace veluna::tracking
