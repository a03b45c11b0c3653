#pragma once
// A texture warped piece by piece onto the tracked face: the texture's picture is cut into the
// triangles of a mesh whose corners are the landmarks as they lie on the texture (the design
// face), and each triangle is drawn affinely onto the same landmarks of the tracked face, so the
// texture bends with a turned head instead of following one rigid transform.

#include <array>
#include <vector>

#include "app/makeup/TextureWarp.h"
#include "platform/display/Point.h"
#include "platform/display/Rect.h"

namespace veluna::makeup {

using Triangle = std::array<int, 3>;

// The Delaunay triangulation of `pts` (indices into it). Points closer than a thousandth of a unit
// to an earlier one are left out of every triangle.
std::vector<Triangle> delaunay(const std::vector<Point>& pts);

// Draws `source` through the mesh: every triangle of `triangles` is mapped from `from` (source
// pixels) onto `to` (target pixels) affinely, bilinear sampling at pixel centres, writing
// colors[alpha] into `target`, whose pixel (0, 0) is target pixel (box.x, box.y). Everything of
// the box the triangles do not reach, or where the source is clear, is made transparent. A
// triangle whose target is folded over (its corners turn the other way than in the source, or
// the same way for a `mirrored` picture) or degenerate is skipped.
void warpMeshInto(const AlphaPicture& source, const std::vector<Point>& from,
                  const std::vector<Point>& to, const std::vector<Triangle>& triangles,
                  const Rect& box, const AlphaColors& colors, BitmapData& target,
                  bool mirrored = false);

// A band along a line (a brow): point i of `line` is covered `radius[i]` to either side (and
// beyond the line's ends), the radius varying linearly between the points, with a soft edge that
// falls from full cover to none over `feather` further out.
struct SoftBand {
    std::vector<Point> line;
    std::vector<double> radius;
    double feather = 1.0;
};

// How much of the point `q` the band covers, 0 to 1.
double bandCover(const SoftBand& band, const Point& q);

// Takes the bands out of the premultiplied pixels [0, width) x [0, height) of `target`: every
// pixel is scaled by 1 - the cover of its centre.
void clearBands(const std::vector<SoftBand>& bands, BitmapData& target, int width, int height);

} // namespace veluna::makeup
