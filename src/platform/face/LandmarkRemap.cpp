/*
 * Builds each output landmark from fixed weighted sums of input points, then derives the lower
 * brow edges from points already placed. The weights come in left-right pairs, which is what makes
 * a mirrored face give mirrored landmarks. Two index tables describe that pairing, one for each
 * numbering, and are built on first use. A change to a weight or index on one side needs the same
 * change at its partner.
 */
#include "platform/face/LandmarkRemap.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace veluna {

namespace {

// A typical brow thickness as a fraction of the eye-centre to nose-base distance.
constexpr double BROW_THICKNESS = 0.16;

// Weighted sum of points, starting from PointF's default, which must be (0, 0). The weights used
// in this file add up to 1 in each call, so shifting the input shifts the result equally; other
// sums would tie it to the picture's origin.
PointF mix(const Shape68& p, std::initializer_list<std::pair<double, int>> terms) {
    PointF r;
    for (const auto& [w, i] : terms) {
        r.x += w * p[i].x;
        r.y += w * p[i].y;
    }
    return r;
}

// Both ends are included, so 36 to 41 averages six points. `first` must not exceed `last`.
PointF mean(const Shape68& p, int first, int last) {
    PointF r;
    for (int i = first; i <= last; ++i) {
        r.x += p[i].x;
        r.y += p[i].y;
    }
    const double n = last - first + 1;
    return {r.x / n, r.y / n};
}

double distance(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Moves an upper-edge brow point down the face onto the brow's lower edge.
PointF lowerBrowEdge(PointF p, PointF eyeTop, PointF down, double faceUnit) {
    const double len = std::hypot(down.x, down.y);
    // With no face direction there is nothing to move along, and the division below would be by
    // zero.
    if (len <= 0.0) return p;
    // The cap at half the distance to the eye keeps a low brow from being pushed into it: with
    // faceUnit 100 the step would be 16, but a brow point 20 above the eye top moves only 10.
    const double step = std::min(BROW_THICKNESS * faceUnit, 0.5 * distance(p, eyeTop));
    return {p.x + down.x / len * step, p.y + down.y / len * step};
}

// Starts from the identity so that points without a partner, such as the chin (8) and the nose
// line (27-30), map to themselves. Each pair is written both ways, so applying the table twice
// returns the original index.
std::array<int, LANDMARK_COUNT> makeIbugMirror() {
    std::array<int, LANDMARK_COUNT> m{};
    for (int i = 0; i < LANDMARK_COUNT; ++i) m[i] = i;
    auto pair = [&m](int a, int b) {
        m[a] = b;
        m[b] = a;
    };
    for (int i = 0; i <= 7; ++i) pair(i, 16 - i);
    // The brows run in opposite directions from the outer ends, hence a constant sum: 17 pairs
    // with 26 and 21 with 22.
    for (int i = 17; i <= 21; ++i) pair(i, 43 - i);
    pair(31, 35);
    pair(32, 34);
    pair(36, 45);
    pair(37, 44);
    pair(38, 43);
    pair(39, 42);
    pair(40, 47);
    pair(41, 46);
    pair(48, 54);
    pair(49, 53);
    pair(50, 52);
    pair(55, 59);
    pair(56, 58);
    pair(60, 64);
    pair(61, 63);
    pair(65, 67);
    return m;
}

std::array<int, LANDMARK_COUNT> makeLandmarkMirror() {
    std::array<int, LANDMARK_COUNT> m{};
    for (int i = 0; i < LANDMARK_COUNT; ++i) m[i] = i;
    auto pair = [&m](int a, int b) {
        m[a] = b;
        m[b] = a;
    };
    for (int i = 0; i <= 6; ++i) pair(i, 14 - i);
    // Here both brows, and below both eyes, are numbered in the same order from the outer end, so
    // partners differ by a constant offset, unlike the contour, where they add up to 14.
    for (int i = 15; i <= 20; ++i) pair(i, i + 6);
    for (int i = 27; i <= 31; ++i) pair(i, i + 5);
    pair(37, 45);
    pair(38, 44);
    pair(39, 43);
    pair(40, 42);
    pair(46, 47);
    pair(48, 54);
    pair(49, 53);
    pair(50, 52);
    pair(55, 59);
    pair(56, 58);
    pair(60, 62);
    pair(63, 65);
    return m;
}

} // namespace

// The table is built on the first call, with initialization that C++ guarantees to happen once
// even across threads, and the reference stays valid until program exit.
const std::array<int, LANDMARK_COUNT>& ibugMirrorIndex() {
    static const auto m = makeIbugMirror();
    return m;
}

const std::array<int, LANDMARK_COUNT>& landmarkMirrorIndex() {
    static const auto m = makeLandmarkMirror();
    return m;
}

// `i` is the input shape and `o` the output. The brow, eye and lower-edge steps must keep their
// order, since the last reads results of the first two.
Shape68 remapIbugToLandmarks(const Shape68& i) {
    Shape68 o;
    // Contour: the ends and the chin are shared; the rest are resampled at the table's spacing.
    o[0] = i[0];
    // With input points 1 at (10, 50) and 2 at (20, 90) this gives (12.8, 61.2). The partner o[13]
    // uses the same weights on points 15 and 14.
    o[1] = mix(i, {{.72, 1}, {.28, 2}});
    o[2] = mix(i, {{.64, 2}, {.36, 3}});
    o[3] = mix(i, {{.42, 3}, {.58, 4}});
    o[4] = mix(i, {{.25, 4}, {.75, 5}});
    o[5] = mix(i, {{.22, 5}, {.78, 6}});
    o[6] = mix(i, {{.13, 6}, {.87, 7}});
    o[7] = i[8];
    o[8] = mix(i, {{.87, 9}, {.13, 10}});
    o[9] = mix(i, {{.78, 10}, {.22, 11}});
    o[10] = mix(i, {{.75, 11}, {.25, 12}});
    o[11] = mix(i, {{.58, 12}, {.42, 13}});
    o[12] = mix(i, {{.36, 13}, {.64, 14}});
    o[13] = mix(i, {{.28, 14}, {.72, 15}});
    o[14] = i[16];

    // Brows: ends, two upper-edge points, two lower-edge points each.
    o[15] = i[26];
    o[16] = mix(i, {{.52, 24}, {.48, 25}});
    o[17] = mix(i, {{.67, 23}, {.33, 24}});
    o[18] = i[22];
    o[21] = i[17];
    o[22] = mix(i, {{.52, 19}, {.48, 18}});
    o[23] = mix(i, {{.67, 20}, {.33, 19}});
    o[24] = i[21];

    // Eyes: outer corner, top, inner corner, bottom, outline centre.
    o[27] = i[36];
    o[28] = mix(i, {{.5, 37}, {.5, 38}});
    o[29] = i[39];
    o[30] = mix(i, {{.5, 40}, {.5, 41}});
    o[31] = mean(i, 36, 41);
    o[32] = i[45];
    o[33] = mix(i, {{.5, 43}, {.5, 44}});
    o[34] = i[42];
    o[35] = mix(i, {{.5, 46}, {.5, 47}});
    o[36] = mean(i, 42, 47);

    // The mean over both eye outlines and the nose base give the face's own down direction, so the
    // brow shift follows a tilted head.
    const PointF eyes = mean(i, 36, 47);
    const PointF down{i[33].x - eyes.x, i[33].y - eyes.y};
    const double faceUnit = distance(eyes, i[33]);
    // The lower edge is numbered back toward the outer end: 19 lies under 17 and 20 under 16, each
    // held off from the top of its own eye.
    o[19] = lowerBrowEdge(o[17], o[33], down, faceUnit);
    o[20] = lowerBrowEdge(o[16], o[33], down, faceUnit);
    o[25] = lowerBrowEdge(o[23], o[28], down, faceUnit);
    o[26] = lowerBrowEdge(o[22], o[28], down, faceUnit);

    // Nose.
    o[37] = mix(i, {{.58, 27}, {.42, 39}});
    o[45] = mix(i, {{.58, 27}, {.42, 42}});
    o[38] = mix(i, {{.386, 29}, {.264, 31}, {.35, 39}});
    o[44] = mix(i, {{.386, 29}, {.264, 35}, {.35, 42}});
    // The negative weight extrapolates past the nose base: with points 30 and 33 at x = 0 and 31
    // at x = -10, the result is x = -14.75.
    o[39] = mix(i, {{.467, 30}, {1.475, 31}, {-.942, 33}});
    o[43] = mix(i, {{.467, 30}, {1.475, 35}, {-.942, 33}});
    o[40] = i[31];
    o[41] = i[33];
    o[42] = i[35];
    o[46] = mix(i, {{.414, 30}, {.752, 31}, {-.166, 33}});
    o[47] = mix(i, {{.414, 30}, {.752, 35}, {-.166, 33}});

    // Lips: the outer line is shared; the inner line runs along the lower lip's top (60-62) and
    // back along the upper lip's bottom (63-65).
    for (int k = 48; k <= 59; ++k) o[k] = i[k];
    // The points beside the mouth corners take 0.3 of the corner and 0.7 of the next inner-lip
    // point, so upper and lower ones draw together when the lips close.
    o[60] = mix(i, {{.3, 60}, {.7, 67}});
    o[61] = i[66];
    o[62] = mix(i, {{.3, 64}, {.7, 65}});
    o[63] = mix(i, {{.3, 64}, {.7, 63}});
    o[64] = i[62];
    o[65] = mix(i, {{.3, 60}, {.7, 61}});
    o[66] = mix(i, {{.5, 62}, {.5, 66}});
    o[67] = i[30];
    return o;
}

} // namespace veluna
