#pragma once
// Still error on annotated faces (--annotated): files of pictures with 68 points per face (the
// image-metadata XML layout: <image file=...><box top left width height><part name x y/>...).
// Each face's crop (its box grown by CROP_GROWTH) is scaled so that its eye centres are
// EYE_DISTANCE tracker pixels apart (a selfie on a phone) and laid on the eval's background in a
// frame of the eval's size, the face centre at (w/2, 0.42 h), with a soft edge; each backend
// tracks the still frame for a second and its last points are compared with the annotation, as
// mean point distance over the inter-ocular distance (eye centres, as the other figures; and outer
// eye corners).
//
// With --fit-mapping the first file's faces fit the mesh-to-point mapping (each point a
// weighted blend of the few vertices nearest to it, least squares with the weights summing to
// one, their pull toward the single nearest vertex chosen by leave-one-out), printed as the table
// of MeshLandmarks.cpp, and every file's error is also given for that mapping.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/face/FaceTracker.h"

namespace veluna::eval {

int runAnnotatedFaces(const std::vector<std::string>& files, int w, int h, const cv::Mat& scene,
                      const std::vector<LandmarkBackend>& backends, bool fitMapping);

} // namespace veluna::eval
