#pragma once
// The 468-point face mesh: a network fitting a dense face mesh in a square, upright crop of the
// face (192 x 192 pixels), and the crop's placement in the frame.
//
// Input: a colour or grey frame (TrackerImage layout, tracker-frame pixels) and the crop: centre,
// side and turn (radians, the turn that makes the face upright in the crop; positive clockwise in
// the frame, as the eye line descending to the right). Output: 468 points in tracker-frame pixels
// with a depth (z, in the same pixel scale, smaller nearer the camera, relative to the face's
// centre), and the network's confidence that a face fills the crop (0 to 1).
// The crop is sampled bilinearly; outside the frame it repeats the edge pixels.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/face/FaceTypes.h"

namespace veluna {

class Network;
struct TrackerImage;

constexpr int MESH_POINTS = 468;

struct MeshPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

using Mesh468 = std::array<MeshPoint, MESH_POINTS>;

// Where the mesh is fitted: a square of `side` pixels around `centre`, turned by `angle`.
struct MeshCrop {
    PointF centre;
    double side = 0.0;
    double angle = 0.0;
};

class FaceMesh {
public:
    static constexpr const char* MESH_FILE = "face_landmark.tflite";
    // The folder the set-up puts the model files in (the build's models/face_mesh).
    static const char* defaultFolder();

    // Loads the mesh model from `folder`; an error when the file is missing, damaged or not the
    // mesh network (input 192 x 192 x 3, outputs 1404 coordinates and one score).
    static Expected<std::unique_ptr<FaceMesh>> load(const std::string& folder);
    FaceMesh(const FaceMesh&) = delete;
    FaceMesh& operator=(const FaceMesh&) = delete;
    ~FaceMesh();

    // Fits the mesh in `crop` of `frame`; false when the frame is empty or the network fails.
    bool fit(const TrackerImage& frame, const MeshCrop& crop, Mesh468& out, double& score);

    // The crop the mesh itself puts around `mesh`: the points' box grown by CROP_SCALE and made
    // square, turned with the eye line.
    static MeshCrop cropAround(const Mesh468& mesh);

    int inputSize() const { return _size; }

private:
    FaceMesh() = default;
    std::unique_ptr<Network> _net;
    int _size = 0;
    std::vector<unsigned char> _patch; // the crop, 4 bytes a pixel
};

} // namespace veluna
