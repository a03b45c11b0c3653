#pragma once
// The lips as a coverage mask in face space: the outer lip line and the mouth opening drawn as
// smooth curves through the landmarks (sharp only at the mouth corners), the opening cut out,
// rasterised with anti-aliasing and feathered by about a pixel.

#include <vector>

#include "platform/display/Point.h"

namespace veluna::makeup {

struct LipMask {
    // The face-space pixel the mask's first value stands for, and its size.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Row by row, 0 (not lip) to 1 (lip).
    std::vector<float> cover;
    // Row by row, how far (0..1) a pixel lies in the band about the mouth opening where the real
    // opening may be; empty when not drawn.
    std::vector<float> nearOpening;
    // Row by row, how far (0..1) a pixel lies on the tracked opening's rim, where the landmarks
    // often fall inside the lip: lip where its colours are neither teeth nor the dark inside of
    // the mouth. Empty when not drawn.
    std::vector<float> seam;
    // Row by row, how far (0..1) a pixel lies in the band to either side of the outer line, where
    // the lip's border is told from the skin by their colours; and the skin ring just outside it,
    // where the skin's colour is sampled. Empty when not drawn.
    std::vector<float> edge;
    std::vector<float> skin;
    // The outer lip line and the mouth opening the cover was drawn from (face space), the band
    // to either side of the outer line's, in pixels; empty when not drawn.
    std::vector<Point> outer;
    std::vector<Point> inner;
    double edgeWidth = 0.0;
    bool empty() const { return width <= 0 || height <= 0; }
    float at(int column, int row) const {
        return cover[size_t(row) * size_t(width) + size_t(column)];
    }
};

// The outer lip line as a closed polygon: a smooth curve through points 48..54 (upper lip) and one
// through 54..59 and back to 48 (lower lip).
std::vector<Point> outerLipLine(const std::vector<Point>& pts);
// The mouth opening as a closed polygon: a smooth curve through 48, 65, 64, 63, 54 (the upper lip's
// lower edge) and one through 54, 62, 61, 60, 48 (the lower lip's upper edge). It has no area when
// the mouth is closed.
std::vector<Point> innerLipLine(const std::vector<Point>& pts);

// Fills `mask` with the lips of `pts` (68 points), limited to face-space pixels [0, limitWidth) x
// [0, limitHeight). Reuses the mask's storage. Empty when the points are not finite, when the lips
// lie outside the limits or when they would span more than MAX_SIDE pixels.
void buildLipMask(const std::vector<Point>& pts, int limitWidth, int limitHeight, LipMask& mask);

inline constexpr int LIP_MASK_MAX_SIDE = 2048;

// The unit normals of the closed loop `line`, pointing out of the area it encloses (either side,
// the same for every point, when it encloses none).
std::vector<Point> loopNormals(const std::vector<Point>& line);

// Draws the closed polygons `loops` (face space, even-odd) over the box of `box` (its position and
// size) into `cover`, anti-aliased and feathered as the lips are.
void rasterise(const std::vector<std::vector<Point>>& loops, const LipMask& box,
               std::vector<float>& cover);

// Fills `mask` with the closed polygons `loops` (even-odd), anti-aliased as the lips are and
// feathered by about a pixel, limited to [0, limitWidth) x [0, limitHeight); empty under the same
// conditions as buildLipMask.
void fillPolygons(const std::vector<std::vector<Point>>& loops, int limitWidth, int limitHeight,
                  LipMask& mask);

} // namespace veluna::makeup
