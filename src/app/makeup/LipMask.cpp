#include "app/makeup/LipMask.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "app/types/Landmarks.h"

namespace veluna::makeup {

namespace {

// Points per curve segment between two landmarks.
constexpr int STEPS = 6;
// Sub-rows per pixel row of the rasteriser.
constexpr int SUB_ROWS = 4;
// Room around the outer line for the feathered edge.
constexpr int MARGIN = 2;
// How far the outer line moves out, as a share of the mouth's width.
constexpr double OUTER_GROWTH = 0.01;
// How far about the tracked mouth opening its pixels are looked at for teeth and the dark inside:
// a share of the mouth's width and of the opening's height.
constexpr double OPENING_BAND = 0.02;
constexpr double OPENING_BAND_GAP = 0.25;
// How deep into the tracked opening its rim is lip unless its colours say otherwise, as a share of
// the mouth's width.
constexpr double SEAM = 0.03;
// How far to either side of the outer line the lip's own colours decide (a share of the mouth's
// width, within a couple of pixels), and the width of the skin ring outside that band.
constexpr double EDGE = 0.025;
constexpr double EDGE_MIN = 1.0;
constexpr double EDGE_MAX = 5.0;
constexpr double SKIN_RING = 2.0;

// Appends a Catmull-Rom curve through `idx` (landmark indices), its ends taken as tangents of their
// own (so that the curve meets the corners without overshooting), leaving out the last point.
void appendCurve(const std::vector<Point>& p, std::initializer_list<int> idx,
                 std::vector<Point>& out) {
    const std::vector<int> k(idx);
    const size_t n = k.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const Point& p0 = p[size_t(k[i == 0 ? 0 : i - 1])];
        const Point& p1 = p[size_t(k[i])];
        const Point& p2 = p[size_t(k[i + 1])];
        const Point& p3 = p[size_t(k[std::min(i + 2, n - 1)])];
        for (int s = 0; s < STEPS; ++s) {
            const double t = double(s) / STEPS, t2 = t * t, t3 = t2 * t;
            auto mix = [&](double a, double b, double c, double d) {
                return 0.5 * (2.0 * b + (c - a) * t + (2.0 * a - 5.0 * b + 4.0 * c - d) * t2 +
                              (3.0 * b - a - 3.0 * c + d) * t3);
            };
            out.push_back({mix(p0.x, p1.x, p2.x, p3.x), mix(p0.y, p1.y, p2.y, p3.y)});
        }
    }
}

// Adds `weight` times the coverage of the span [a, b) (columns) to `row`.
void addSpan(float* row, int width, double a, double b, float weight) {
    a = std::clamp(a, 0.0, double(width));
    b = std::clamp(b, 0.0, double(width));
    if (b <= a) return;
    const int ia = int(a), ib = int(b);
    if (ia == ib) {
        row[ia] += weight * float(b - a);
        return;
    }
    row[ia] += weight * float(double(ia + 1) - a);
    for (int i = ia + 1; i < ib; ++i) row[i] += weight;
    if (ib < width) row[ib] += weight * float(b - double(ib));
}

std::vector<Point> grownLoop(const std::vector<Point>& line, double distance) {
    const std::vector<Point> normals = loopNormals(line);
    std::vector<Point> moved(line.size());
    for (size_t i = 0; i < line.size(); ++i) moved[i] = line[i] + normals[i] * distance;
    return moved;
}

double mouthWidth(const std::vector<Point>& p) {
    using namespace landmark;
    return std::hypot(p[MOUTH_RIGHT_CORNER].x - p[MOUTH_LEFT_CORNER].x,
                      p[MOUTH_RIGHT_CORNER].y - p[MOUTH_LEFT_CORNER].y);
}

// Anti-aliased by sub-rows and exact spans, then feathered by a 1-2-1 blur across and down; a
// rough fill (one sample row a pixel, no feathering) for the bands whose edges need no finish.
enum class Fill { Fine, Rough };

void rasteriseLoops(const std::vector<std::vector<Point>>& loops, const LipMask& box,
                    std::vector<float>& cover, Fill fill = Fill::Fine) {
    const size_t w = size_t(box.width);
    cover.assign(w * size_t(box.height), 0.0f);
    const int subRows = fill == Fill::Fine ? SUB_ROWS : 1;
    // The loops' edges by their top, and those the sample row crosses: a row crosses an edge
    // from its top (included) to its bottom (left out).
    struct Edge {
        double top, bottom, x, slope;
    };
    std::vector<Edge> edges;
    for (const std::vector<Point>& line : loops) {
        const size_t n = line.size();
        for (size_t i = 0; i < n; ++i) {
            Point a = line[i], b = line[i + 1 < n ? i + 1 : 0];
            if (a.y == b.y) continue;
            if (a.y > b.y) std::swap(a, b);
            edges.push_back({a.y, b.y, a.x - box.x, (b.x - a.x) / (b.y - a.y)});
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.top < b.top; });
    if (edges.empty()) return;
    // The rows and columns the loops span (the rest stays clear, feathered or not).
    double bottom = edges[0].bottom, left = edges[0].x, right = left;
    for (const Edge& e : edges) {
        bottom = std::max(bottom, e.bottom);
        const double other = e.x + (e.bottom - e.top) * e.slope;
        left = std::min({left, e.x, other});
        right = std::max({right, e.x, other});
    }
    const int firstRow = std::clamp(int(std::floor(edges[0].top)) - box.y, 0, box.height);
    const int endRow = std::clamp(int(std::ceil(bottom)) - box.y + 1, 0, box.height);
    const size_t firstColumn = size_t(std::clamp(int(std::floor(left)) - 1, 0, box.width));
    const size_t endColumn = size_t(std::clamp(int(std::ceil(right)) + 2, 0, box.width));
    std::vector<const Edge*> active;
    size_t next = 0;
    std::vector<double> crossings;
    for (int row = firstRow; row < endRow; ++row) {
        float* out = cover.data() + size_t(row) * w;
        for (int s = 0; s < subRows; ++s) {
            const double ys = box.y + row + (s + 0.5) / subRows;
            while (next < edges.size() && edges[next].top <= ys) active.push_back(&edges[next++]);
            std::erase_if(active, [&](const Edge* e) { return e->bottom <= ys; });
            crossings.clear();
            for (const Edge* e : active) crossings.push_back(e->x + (ys - e->top) * e->slope);
            std::sort(crossings.begin(), crossings.end());
            for (size_t i = 0; i + 1 < crossings.size(); i += 2)
                addSpan(out, box.width, crossings[i], crossings[i + 1], 1.0f / float(subRows));
        }
    }
    if (fill == Fill::Rough) return;

    // Feathering: a 1-2-1 blur across, then down (row by row, the rows above and at hand kept
    // as they were).
    std::vector<float> line(w), above(w, 0.0f), here(w);
    for (int row = firstRow; row < endRow; ++row) {
        float* r = cover.data() + size_t(row) * w;
        std::copy_n(r, w, line.begin());
        for (size_t i = firstColumn; i < endColumn; ++i) {
            const float before = i > 0 ? line[i - 1] : 0.0f;
            const float after = i + 1 < w ? line[i + 1] : 0.0f;
            r[i] = std::min(1.0f, 0.25f * before + 0.5f * line[i] + 0.25f * after);
        }
    }
    const size_t h = size_t(box.height);
    for (size_t row = size_t(std::max(firstRow - 1, 0)); row < std::min(size_t(endRow) + 1, h);
         ++row) {
        float* r = cover.data() + row * w;
        std::copy(r + firstColumn, r + endColumn, here.begin() + std::ptrdiff_t(firstColumn));
        const float* below = row + 1 < h ? r + w : nullptr;
        for (size_t i = firstColumn; i < endColumn; ++i)
            r[i] = 0.25f * above[i] + 0.5f * here[i] + 0.25f * (below ? below[i] : 0.0f);
        above.swap(here);
    }
}

// Sets the box of `mask` to the bounds of `loops` with room for the feathered edge, within
// [0, limitWidth) x [0, limitHeight). False (and the mask empty) when a point is not finite, the
// loops span more than the largest side or lie outside the limits.
bool placeBox(const std::vector<std::vector<Point>>& loops, int limitWidth, int limitHeight,
              LipMask& mask) {
    mask.width = mask.height = 0;
    if (loops.empty() || loops[0].empty()) return false;
    double x0 = loops[0][0].x, x1 = x0, y0 = loops[0][0].y, y1 = y0;
    for (const std::vector<Point>& line : loops) {
        for (const Point& q : line) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
    }
    if (x1 - x0 > LIP_MASK_MAX_SIDE || y1 - y0 > LIP_MASK_MAX_SIDE) return false;
    const int bx0 = std::max(0, int(std::floor(x0)) - MARGIN);
    const int by0 = std::max(0, int(std::floor(y0)) - MARGIN);
    const int bx1 = std::min(limitWidth, int(std::ceil(x1)) + MARGIN + 1);
    const int by1 = std::min(limitHeight, int(std::ceil(y1)) + MARGIN + 1);
    if (bx1 <= bx0 || by1 <= by0) return false;
    mask.x = bx0;
    mask.y = by0;
    mask.width = bx1 - bx0;
    mask.height = by1 - by0;
    return true;
}

} // namespace

void rasterise(const std::vector<std::vector<Point>>& loops, const LipMask& box,
               std::vector<float>& cover) {
    rasteriseLoops(loops, box, cover);
}

std::vector<Point> loopNormals(const std::vector<Point>& line) {
    const size_t n = line.size();
    double area = 0.0;
    for (size_t i = 0; i < n; ++i)
        area += line[i].x * line[(i + 1) % n].y - line[(i + 1) % n].x * line[i].y;
    const double side = area > 0 ? 1.0 : -1.0;
    std::vector<Point> normals(n);
    for (size_t i = 0; i < n; ++i) {
        const Point& a = line[(i + n - 1) % n];
        const Point& b = line[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        normals[i] = len > 0 ? Point{side * dy / len, -side * dx / len} : Point{0.0, 0.0};
    }
    return normals;
}

std::vector<Point> outerLipLine(const std::vector<Point>& p) {
    std::vector<Point> out;
    appendCurve(p, {48, 49, 50, 51, 52, 53, 54}, out);
    appendCurve(p, {54, 55, 56, 57, 58, 59, 48}, out);
    // The landmarks sit on the lip's edge, where the lip colour still mixes with the skin's: the
    // line is moved out along its normal by a little of the mouth's width, so that the feathered
    // edge falls on that border instead of inside the lip.
    return grownLoop(out, OUTER_GROWTH * mouthWidth(p));
}

std::vector<Point> innerLipLine(const std::vector<Point>& p) {
    using namespace landmark;
    std::vector<Point> out;
    appendCurve(p,
                {MOUTH_LEFT_CORNER, INNER_UPPER_LEFT, INNER_UPPER_CENTRE, INNER_UPPER_RIGHT,
                 MOUTH_RIGHT_CORNER},
                out);
    appendCurve(p,
                {MOUTH_RIGHT_CORNER, INNER_LOWER_RIGHT, INNER_LOWER_CENTRE, INNER_LOWER_LEFT,
                 MOUTH_LEFT_CORNER},
                out);
    return out;
}

void buildLipMask(const std::vector<Point>& pts, int limitWidth, int limitHeight, LipMask& mask) {
    mask.width = mask.height = 0;
    for (std::vector<float>* v : {&mask.nearOpening, &mask.seam, &mask.edge, &mask.skin})
        v->clear();
    mask.outer.clear();
    mask.inner.clear();
    if (pts.size() < 68) return;
    using namespace landmark;
    const double width = mouthWidth(pts);
    const std::vector<Point> outer = outerLipLine(pts), inner = innerLipLine(pts);
    // The box holds the skin ring too.
    const double edge = std::clamp(EDGE * width, EDGE_MIN, EDGE_MAX);
    const std::vector<Point> skinIn = grownLoop(outer, edge + 1.0);
    const std::vector<Point> skinOut = grownLoop(outer, edge + 1.0 + SKIN_RING);
    if (!placeBox({skinOut, inner}, limitWidth, limitHeight, mask)) return;
    rasteriseLoops({outer, inner}, mask, mask.cover);
    // The opening's band: the tracked inner line misses the real opening by a few pixels either
    // way, the more the wider the mouth is open.
    const double gap = std::hypot(pts[INNER_UPPER_CENTRE].x - pts[INNER_LOWER_CENTRE].x,
                                  pts[INNER_UPPER_CENTRE].y - pts[INNER_LOWER_CENTRE].y);
    rasteriseLoops({grownLoop(inner, OPENING_BAND * width + OPENING_BAND_GAP * gap)}, mask,
                   mask.nearOpening);
    // The seam: the tracked opening's rim, each inner point moved toward its opposite by a little
    // of the mouth's width (at most half way).
    std::vector<Point> core = pts;
    const double seam = SEAM * width;
    for (auto [upper, lower] : {std::pair{INNER_UPPER_LEFT, INNER_LOWER_LEFT},
                                std::pair{INNER_UPPER_CENTRE, INNER_LOWER_CENTRE},
                                std::pair{INNER_UPPER_RIGHT, INNER_LOWER_RIGHT}}) {
        const Point u = pts[size_t(upper)], l = pts[size_t(lower)];
        const double d = std::hypot(l.x - u.x, l.y - u.y);
        const double t = d > 0.0 ? std::min(0.5, seam / d) : 0.0;
        core[size_t(upper)] = {u.x + (l.x - u.x) * t, u.y + (l.y - u.y) * t};
        core[size_t(lower)] = {l.x + (u.x - l.x) * t, l.y + (u.y - l.y) * t};
    }
    rasteriseLoops({inner, innerLipLine(core)}, mask, mask.seam);
    // The outer line's band, where the points fall a pixel or two off the lip's border either way,
    // and the skin just outside it.
    rasteriseLoops({grownLoop(outer, edge), grownLoop(outer, -edge)}, mask, mask.edge, Fill::Rough);
    rasteriseLoops({skinOut, skinIn}, mask, mask.skin, Fill::Rough);
    mask.outer = outer;
    mask.inner = inner;
    mask.edgeWidth = edge;
}

void fillPolygons(const std::vector<std::vector<Point>>& loops, int limitWidth, int limitHeight,
                  LipMask& mask) {
    if (placeBox(loops, limitWidth, limitHeight, mask)) rasteriseLoops(loops, mask, mask.cover);
}

} // namespace veluna::makeup
