#pragma once
// Plain value types shared by the face tracking stages. Coordinates are tracker-frame pixels
// (x right, y down, origin at the top-left pixel corner) unless a header says otherwise.

#include <array>
#include <cstdint>

namespace veluna {

struct PointF {
    double x = 0.0;
    double y = 0.0;
};

struct RectF {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// An 8-bit grey picture (no ownership).
struct GreyView {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

constexpr int LANDMARK_COUNT = 68;

// 68 points, either in the detector's iBUG-300W numbering or in the app's landmark table
// (LandmarkRemap.h turns the first into the second).
using Shape68 = std::array<PointF, LANDMARK_COUNT>;

} // namespace veluna
