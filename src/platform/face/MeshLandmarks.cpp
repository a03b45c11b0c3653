#include "platform/face/MeshLandmarks.h"

namespace veluna {

namespace {

// iBUG 0-16 jaw, 17-26 brows, 27-35 nose, 36-47 eyes, 48-59 outer lip, 60-67 inner lip.
constexpr std::array<int, LANDMARK_COUNT> IBUG_VERTICES = {
    34,  123, 147, 215, 172, 136, 149, 148, 152, 400, 378, 365, 397, 435, 376, 454, 264, // jaw
    156, 63,  52,  65,  55,  285, 295, 282, 283, 276,                                    // brows
    168, 197, 5,   4,   75,  20,  2,   328, 460,                                         // nose
    33,  160, 158, 155, 153, 144, 382, 385, 386, 466, 373, 380,                          // eyes
    61,  80,  37,  0,   267, 269, 291, 321, 314, 17,  84,  91, // outer lip
    78,  82,  12,  268, 308, 317, 14,  87,                     // inner lip
};

} // namespace

const std::array<int, LANDMARK_COUNT>& meshIbugVertices() { return IBUG_VERTICES; }

Shape68 meshToIbug(const Mesh468& mesh) {
    Shape68 s;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        const MeshPoint& p = mesh[size_t(IBUG_VERTICES[size_t(i)])];
        s[size_t(i)] = {p.x, p.y};
    }
    return s;
}

} // namespace veluna
