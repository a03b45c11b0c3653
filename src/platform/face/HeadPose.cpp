#include "platform/face/HeadPose.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace veluna {

namespace {

struct ModelPoint {
    int index;
    double x, y, z;
};

// A generic adult face in millimetres, x right, y down, z into the scene, nose tip at the origin.
// Depths are those of a generic head; the frontal layout is the predictor's fit of a frontal
// portrait (it places the mouth corners higher than anthropometric tables do, which would
// otherwise read as the head looking down by some 25 degrees).
constexpr ModelPoint GENERIC_FACE[] = {
    {30, 0.0, 0.0, 0.0},      // nose tip
    {8, 0.0, 73.6, 12.5},     // chin
    {36, -43.3, -35.4, 26.0}, // eye corner, smaller x
    {45, 43.3, -35.4, 26.0},  // eye corner, larger x
    {48, -31.7, 18.8, 24.1},  // mouth corner, smaller x
    {54, 31.7, 18.8, 24.1},   // mouth corner, larger x
};
constexpr double GENERIC_EYE_SPAN = 86.6;
constexpr double MIN_EYE_SPAN = 2.0;

cv::Matx33d cameraMatrix(int w, int h) {
    const double f = w;
    return {f, 0, w / 2.0, 0, f, h / 2.0, 0, 0, 1};
}

cv::Matx33d rotationMatrix(const HeadRotation& r) {
    const double cx = std::cos(r.x), sx = std::sin(r.x);
    const double cy = std::cos(r.y), sy = std::sin(r.y);
    const double cz = std::cos(r.z), sz = std::sin(r.z);
    const cv::Matx33d rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    const cv::Matx33d ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    const cv::Matx33d rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    return rz * ry * rx;
}

// The rotation as the R = Rz * Ry * Rx angles.
HeadRotation anglesOf(const cv::Matx33d& r) {
    HeadRotation h;
    h.y = std::asin(std::clamp(-r(2, 0), -1.0, 1.0));
    h.x = std::atan2(r(2, 1), r(2, 2));
    h.z = std::atan2(r(1, 0), r(0, 0));
    return h;
}

// The mesh's vertices spanning the head's axes: outer eye corners (smaller x, larger x on a
// frontal face), top of the forehead and bottom of the chin.
constexpr int MESH_EYE_OUTER_LEFT = 33;
constexpr int MESH_EYE_OUTER_RIGHT = 263;
constexpr int MESH_FOREHEAD = 10;
constexpr int MESH_CHIN = 152;
// The turn from the mesh's own axes to the head as the 68-point fit reads it, fixed on the
// frontal portrait (the mean over it at 360 x 640 and 480 x 640, mirrored and not): the mesh's
// forehead-to-chin line leans back 7 degrees, and the generic face's frontal layout is the
// predictor's.
constexpr HeadRotation MESH_AXES_TO_HEAD = {0.127, -0.014, -0.012};

} // namespace

bool estimateMeshHeadRotation(const Mesh468& mesh, HeadRotation& out) {
    const auto at = [&](int i) {
        const MeshPoint& p = mesh[size_t(i)];
        return cv::Vec3d(p.x, p.y, p.z);
    };
    cv::Vec3d across = at(MESH_EYE_OUTER_RIGHT) - at(MESH_EYE_OUTER_LEFT);
    cv::Vec3d down = at(MESH_CHIN) - at(MESH_FOREHEAD);
    const double span = cv::norm(across);
    if (!(span >= MIN_EYE_SPAN) || !(cv::norm(down) >= MIN_EYE_SPAN)) return false;
    across /= span;
    down -= across * across.dot(down);
    const double height = cv::norm(down);
    if (!(height >= 1e-6 * span)) return false;
    down /= height;
    const cv::Vec3d ahead = across.cross(down);
    const cv::Matx33d axes(across[0], down[0], ahead[0], across[1], down[1], ahead[1], across[2],
                           down[2], ahead[2]);
    const HeadRotation h = anglesOf(axes * rotationMatrix(MESH_AXES_TO_HEAD));
    if (!std::isfinite(h.x) || !std::isfinite(h.y) || !std::isfinite(h.z)) return false;
    out = h;
    return true;
}

bool estimateHeadRotation(const Shape68& ibug, int frameWidth, int frameHeight, HeadRotation& out) {
    if (frameWidth <= 0 || frameHeight <= 0) return false;
    // Coincident eye corners leave the pose undetermined.
    if (std::hypot(ibug[45].x - ibug[36].x, ibug[45].y - ibug[36].y) < MIN_EYE_SPAN) return false;
    // Fixed-size point lists: the solver reads them in place.
    constexpr int N = int(std::size(GENERIC_FACE));
    cv::Matx<double, N, 3> model;
    cv::Matx<double, N, 2> image;
    for (int i = 0; i < N; ++i) {
        const ModelPoint& m = GENERIC_FACE[i];
        model(i, 0) = m.x;
        model(i, 1) = m.y;
        model(i, 2) = m.z;
        image(i, 0) = ibug[m.index].x;
        image(i, 1) = ibug[m.index].y;
    }
    cv::Vec3d rvec, tvec;
    bool ok = false;
    try {
        ok = cv::solvePnP(cv::Mat(N, 1, CV_64FC3, model.val), cv::Mat(N, 1, CV_64FC2, image.val),
                          cameraMatrix(frameWidth, frameHeight), cv::noArray(), rvec, tvec, false,
                          cv::SOLVEPNP_SQPNP);
    } catch (const cv::Exception&) {
        return false;
    }
    if (!ok || !(tvec[2] > 0.0)) return false;
    cv::Matx33d r;
    cv::Rodrigues(rvec, r);
    HeadRotation h;
    h.y = std::asin(std::clamp(-r(2, 0), -1.0, 1.0));
    h.x = std::atan2(r(2, 1), r(2, 2));
    h.z = std::atan2(r(1, 0), r(0, 0));
    if (!std::isfinite(h.x) || !std::isfinite(h.y) || !std::isfinite(h.z)) return false;
    out = h;
    return true;
}

Shape68 projectGenericFace(const HeadRotation& r, double cx, double cy, double eyeSpan,
                           int frameWidth, int frameHeight) {
    Shape68 shape{};
    const cv::Matx33d k = cameraMatrix(frameWidth, frameHeight);
    const cv::Matx33d rot = rotationMatrix(r);
    const double f = k(0, 0);
    // Place the nose tip on (cx, cy) at the depth where the eye corners lie `eyeSpan` apart.
    const double z = f * GENERIC_EYE_SPAN / std::max(eyeSpan, 1.0);
    const cv::Vec3d t((cx - k(0, 2)) * z / f, (cy - k(1, 2)) * z / f, z);
    for (const auto& m : GENERIC_FACE) {
        const cv::Vec3d p = rot * cv::Vec3d(m.x, m.y, m.z) + t;
        shape[m.index] = {k(0, 0) * p[0] / p[2] + k(0, 2), k(1, 1) * p[1] / p[2] + k(1, 2)};
    }
    return shape;
}

} // namespace veluna
