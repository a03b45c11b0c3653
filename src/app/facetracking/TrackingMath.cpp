/*
 * Builds the camera-to-screen and camera-to-tracker matrices and reduces a head pose to whole
 * degrees and a size factor. The functions share no state. In both matrix builders each call acts
 * on the result of the calls before it, so the order of turn, shift and scale decides which units
 * the shift is in.
 */
#include "app/facetracking/TrackingMath.h"

#include <cmath>
#include <cstdlib>

namespace veluna::tracking {

namespace {
// Matrix entries this close to zero after the turn are rounding residue of cos(90 degrees).
constexpr double TURN_RESIDUE = 1e-9;

double snap(double v) { return std::abs(v) < TURN_RESIDUE ? 0.0 : v; }
} // namespace

Matrix videoSurfaceMatrix(const std::string& cameraIndex, int sdkLevel, double screenWidth,
                          int cameraWidth, int cameraHeight) {
    const double s = screenWidth / double(cameraHeight);
    const double quarter = 90.0 / DEGREES_PER_RADIAN;
    Matrix m;
    if (cameraIndex == "1") {
        if (sdkLevel > SDK_FRONT_TURN_LIMIT) {
            m.rotate(quarter);
        } else {
            m.rotate(-quarter);
            // Shifts in camera pixels, because the scale comes after; the mirroring below then
            // makes the negative x positive.
            m.translate(-cameraHeight, cameraWidth);
        }
        m.scale(-s, s);
    } else {
        m.rotate(quarter);
        m.translate(cameraHeight, 0);
        m.scale(s, s);
    }
    return m;
}

Matrix frameTransform(const std::string& cameraIndex, int sdkLevel, double s, int trackerWidth,
                      int trackerHeight) {
    const double quarter = 90.0 / DEGREES_PER_RADIAN;
    Matrix m;
    if (cameraIndex == "1") {
        m.scale(s, -s);
        if (sdkLevel > SDK_FRONT_TURN_LIMIT) {
            m.rotate(quarter);
        } else {
            m.rotate(-quarter);
            // The scale is already applied here, so this shift is in tracker pixels.
            m.translate(trackerWidth, trackerHeight);
        }
    } else {
        m.scale(s, s);
        m.rotate(quarter);
        m.translate(trackerWidth, 0);
    }
    m.a = snap(m.a);
    m.b = snap(m.b);
    m.c = snap(m.c);
    m.d = snap(m.d);
    return m;
}

std::array<int, 3> faceRotationDegrees(const HeadRotation& r) {
    // Truncation goes toward zero: 0.35 rad is 20.05 degrees and gives 20, or -20 for y.
    const double toDegrees = 180.0 / M_PI;
    return {int(std::trunc(r.x * toDegrees)), -int(std::trunc(r.y * toDegrees)),
            int(std::trunc(r.z * toDegrees))};
}

double faceScaleFor(double eyeDistance, int yawDegrees) {
    // Written as a negation so that NaN also gives 1.
    if (!(eyeDistance > 0.0)) return 1.0;
    double yaw = std::abs(double(yawDegrees));
    // At distance 125 and yaw 25 this is 1 + (1 - 100 / 125) = 1.2.
    return eyeDistance / UNIT_EYE_DISTANCE + (1.0 - (eyeDistance - yaw) / eyeDistance);
}

} // namespace veluna::tracking
