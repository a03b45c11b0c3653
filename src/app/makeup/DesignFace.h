#pragma once
// The design face the makeup textures are drawn for: a level, frontal, mirror-symmetric face in a
// 480 x 640 face space (eye tops 126 units apart), numbered as the app's landmark table. The
// texture generator shapes the textures on it, the true-colour rendering warps the textures from
// it onto the tracked face, and the makeup tests draw on it.

#include <array>
#include <vector>

#include "platform/display/Point.h"

namespace veluna::makeup {

inline std::vector<Point> designFace() {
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
    for (int i = 0; i < 12; ++i) p[48 + i] = outerLip[i];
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

} // namespace veluna::makeup
