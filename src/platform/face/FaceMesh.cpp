#include "platform/face/FaceMesh.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/face/FaceTracker.h"
#include "platform/face/Network.h"

#ifndef VELUNA_MESH_DIR
#define VELUNA_MESH_DIR "models/face_mesh"
#endif

namespace veluna {

namespace {

// The crop around a fitted mesh: its points' box grown by CROP_SCALE, as the network was trained.
constexpr double CROP_SCALE = 1.5;
// The eye corners that set the crop's turn (the eye corner at smaller x in a frontal picture
// first).
constexpr int EYE_OUTER_A = 33;
constexpr int EYE_OUTER_B = 263;
constexpr int COORDS = 3 * MESH_POINTS;

Unexpected fail(const std::string& why) { return Unexpected("face mesh: " + why); }

} // namespace

const char* FaceMesh::defaultFolder() { return VELUNA_MESH_DIR; }

FaceMesh::~FaceMesh() = default;

Expected<std::unique_ptr<FaceMesh>> FaceMesh::load(const std::string& folder) {
    auto net = Network::load(folder + "/" + MESH_FILE);
    if (!net) return fail(net.error());
    const auto& in = (*net)->inputShape();
    if (in.size() != 4 || in[0] != 1 || in[1] != in[2] || in[3] != 3 || in[1] < 32)
        return fail("the model's input is not one square colour picture");
    if ((*net)->outputCount() != 2 || (*net)->output(0).size() != size_t(COORDS) ||
        (*net)->output(1).size() != 1)
        return fail("the model's outputs are not 468 points and a score");
    std::unique_ptr<FaceMesh> m(new FaceMesh());
    m->_net = std::move(*net);
    m->_size = in[1];
    return m;
}

bool FaceMesh::fit(const TrackerImage& frame, const MeshCrop& crop, Mesh468& out, double& score) {
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || !(crop.side > 1.0)) return false;
    const bool colour = frame.format == TrackerImage::Format::Argb32;
    const cv::Mat view(frame.height, frame.width, colour ? CV_8UC4 : CV_8UC1,
                       const_cast<unsigned char*>(frame.pixels), size_t(frame.stride));
    // Crop pixel (u, v) samples the frame at centre + R(angle) * ((u, v) - size/2) * side/size.
    const double k = crop.side / _size;
    const double cs = std::cos(crop.angle) * k, sn = std::sin(crop.angle) * k;
    const double h = _size / 2.0;
    // Pixel centres: crop (u + 0.5) maps to frame (x + 0.5).
    const double tx = crop.centre.x - 0.5 - (cs * (h - 0.5) - sn * (h - 0.5));
    const double ty = crop.centre.y - 0.5 - (sn * (h - 0.5) + cs * (h - 0.5));
    const cv::Matx23d toFrame(cs, -sn, tx, sn, cs, ty);
    // The crop lives in the mesh's own buffer, sized once: a fit allocates nothing.
    _patch.resize(size_t(_size) * size_t(_size) * (colour ? 4 : 1));
    cv::Mat patch(_size, _size, colour ? CV_8UC4 : CV_8UC1, _patch.data());
    cv::warpAffine(view, patch, toFrame, cv::Size(_size, _size),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    float* in = _net->input();
    for (int y = 0; y < _size; ++y) {
        const unsigned char* row = patch.ptr<unsigned char>(y);
        for (int x = 0; x < _size; ++x, in += 3) {
            if (colour) {
                const unsigned char* p = row + 4 * size_t(x); // B, G, R, A
                in[0] = p[2] / 255.0f;
                in[1] = p[1] / 255.0f;
                in[2] = p[0] / 255.0f;
            } else {
                in[0] = in[1] = in[2] = row[x] / 255.0f;
            }
        }
    }
    if (!_net->run()) return false;
    const std::vector<float>& p = _net->output(0);
    for (int i = 0; i < MESH_POINTS; ++i) {
        // The network's coordinates are crop pixels measured from the crop's corner.
        const double u = p[3 * size_t(i)], v = p[3 * size_t(i) + 1];
        out[size_t(i)] = {
            toFrame(0, 0) * (u - 0.5) + toFrame(0, 1) * (v - 0.5) + toFrame(0, 2) + 0.5,
            toFrame(1, 0) * (u - 0.5) + toFrame(1, 1) * (v - 0.5) + toFrame(1, 2) + 0.5,
            p[3 * size_t(i) + 2] * k};
    }
    const double logit = _net->output(1)[0];
    score = 1.0 / (1.0 + std::exp(-logit));
    return true;
}

MeshCrop FaceMesh::cropAround(const Mesh468& mesh) {
    MeshCrop c;
    const MeshPoint& a = mesh[EYE_OUTER_A];
    const MeshPoint& b = mesh[EYE_OUTER_B];
    c.angle = std::atan2(b.y - a.y, b.x - a.x);
    // The box of the points in the turned frame, around their box centre.
    const double cs = std::cos(c.angle), sn = std::sin(c.angle);
    double u0 = 1e30, u1 = -1e30, v0 = 1e30, v1 = -1e30;
    for (const MeshPoint& p : mesh) {
        const double u = cs * p.x + sn * p.y, v = -sn * p.x + cs * p.y;
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    }
    const double u = (u0 + u1) / 2, v = (v0 + v1) / 2;
    c.centre = {cs * u - sn * v, sn * u + cs * v};
    c.side = CROP_SCALE * std::max(u1 - u0, v1 - v0);
    return c;
}

} // namespace veluna
