#pragma once
// Scripted landmark sets in face space for the makeup tests: a level, frontal, mirror-symmetric
// face in a 480 x 640 face space (eye tops 126 units apart), numbered as the app's landmark
// table, with the spots the render tests look at.

#include <array>
#include <cmath>
#include <vector>

#include "platform/display/Point.h"

namespace veluna::testing {

inline std::vector<Point> frontalFace() {
    std::vector<Point> p(68);
    const std::array<Point, 8> leftContour{{{100, 290},
                                            {104, 350},
                                            {112, 395},
                                            {124, 438},
                                            {142, 478},
                                            {166, 512},
                                            {200, 540},
                                            {240, 552}}};
    for (int i = 0; i < 8; ++i) {
        p[i] = leftContour[i];
        p[14 - i] = {480.0 - leftContour[i].x, leftContour[i].y};
    }
    // Left brow: outer end, top-outer, top-inner, inner end, bottom-inner, bottom-outer.
    const std::array<Point, 6> leftBrow{
        {{120, 250}, {145, 232}, {180, 228}, {212, 238}, {181, 243}, {146, 246}}};
    // Left eye: outer corner, top, inner corner, bottom, centre.
    const std::array<Point, 5> leftEye{
        {{148, 282}, {177, 271}, {207, 284}, {177, 294}, {177, 283}}};
    for (int i = 0; i < 6; ++i) {
        p[21 + i] = leftBrow[i];
        p[15 + i] = {480.0 - leftBrow[i].x, leftBrow[i].y};
    }
    for (int i = 0; i < 5; ++i) {
        p[27 + i] = leftEye[i];
        p[32 + i] = {480.0 - leftEye[i].x, leftEye[i].y};
    }
    // Nose: top, middle, side, nostril bottom (left half; 41 base centre, 46/47 nostrils).
    const std::array<Point, 4> leftNose{{{222, 290}, {219, 330}, {208, 360}, {225, 372}}};
    for (int i = 0; i < 4; ++i) {
        p[37 + i] = leftNose[i];
        p[45 - i] = {480.0 - leftNose[i].x, leftNose[i].y};
    }
    p[41] = {240, 376};
    p[46] = {228, 368};
    p[47] = {252, 368};
    const std::array<Point, 12> outerLip{{{196, 425},
                                          {210, 415},
                                          {226, 409},
                                          {240, 413},
                                          {254, 409},
                                          {270, 415},
                                          {284, 425},
                                          {272, 440},
                                          {258, 447},
                                          {240, 449},
                                          {222, 447},
                                          {208, 440}}};
    for (int i = 0; i < 12; ++i) {
        p[48 + i] = outerLip[i];
    }
    // Closed mouth: the inner lines meet.
    p[60] = {212, 427};
    p[61] = {240, 429};
    p[62] = {268, 427};
    p[63] = {268, 425};
    p[64] = {240, 425};
    p[65] = {212, 425};
    p[66] = {240, 427};
    p[67] = {240, 352};
    return p;
}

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
    static constexpr std::array<Point, 2> LIDS{{{172, 262}, {308, 262}}};
    static constexpr std::array<Point, 2> BROWS{{{170, 236}, {310, 236}}};
    static constexpr std::array<Point, 2> CHEEKS{{{150, 360}, {330, 360}}};
    static constexpr std::array<Point, 2> FOREHEAD{{{240, 190}, {200, 170}}};
    static constexpr std::array<Point, 3> BACKGROUND{{{5, 5}, {474, 5}, {5, 634}}};
};

} // namespace veluna::testing
