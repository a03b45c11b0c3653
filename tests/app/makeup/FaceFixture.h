#pragma once
// Scripted landmark sets in face space for the makeup tests: a level, frontal, mirror-symmetric
// face in a 480 x 640 face space (eye tops 126 units apart), numbered as the app's landmark
// table, with the spots the render tests look at.

#include <array>
#include <cmath>
#include <vector>

#include "app/makeup/DesignFace.h"
#include "platform/display/Point.h"

namespace veluna::testing {

inline std::vector<Point> frontalFace() { return makeup::designFace(); }

// The same face with the mouth open: the lower lip moved down, a gap of about 20 units.
inline std::vector<Point> openMouthFace() {
    std::vector<Point> p = frontalFace();
    for (int i : {55, 56, 57, 58, 59, 60, 61, 62}) {
        p[i].y += 20;
    }
    p[63] = {266, 421};
    p[64] = {240, 421};
    p[65] = {214, 421};
    return p;
}

// Every point scaled by k about `centre` (larger lips make the lip renderers' quarter-resolution
// interior wide enough to read exact alphas).
inline std::vector<Point> scaled(std::vector<Point> p, double k, Point centre) {
    for (Point& q : p) {
        q = centre + (q - centre) * k;
    }
    return p;
}

// Every point turned by `degrees` about `centre` (clockwise on the y-down picture).
inline std::vector<Point> turned(std::vector<Point> p, double degrees, Point centre) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    for (Point& q : p) {
        const Point d = q - centre;
        q = {centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c};
    }
    return p;
}

// Spots of the frontal face (face space) that the render tests read.
struct Spots {
    static constexpr std::array<Point, 4> EYE_WHITES{
        {{160, 284}, {195, 285}, {320, 284}, {285, 285}}};
    static constexpr std::array<Point, 2> PUPILS{{{177, 283}, {303, 283}}};
    static constexpr std::array<Point, 3> LIPS{{{240, 418}, {240, 440}, {215, 434}}};
    // On the lid, clear of the eye opening that the eyeshadow keeps free for eyes open wider.
    static constexpr std::array<Point, 2> LIDS{{{172, 256}, {308, 256}}};
    static constexpr std::array<Point, 2> BROWS{{{170, 236}, {310, 236}}};
    static constexpr std::array<Point, 2> CHEEKS{{{150, 360}, {330, 360}}};
    // The lower forehead: the foundation fades out further up, before the hairline.
    static constexpr std::array<Point, 2> FOREHEAD{{{240, 205}, {200, 200}}};
    static constexpr std::array<Point, 3> BACKGROUND{{{5, 5}, {474, 5}, {5, 634}}};
};

} // namespace veluna::testing
