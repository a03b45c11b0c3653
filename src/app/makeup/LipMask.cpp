#include "app/makeup/LipMask.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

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

} // namespace

std::vector<Point> outerLipLine(const std::vector<Point>& p) {
    std::vector<Point> out;
    appendCurve(p, {48, 49, 50, 51, 52, 53, 54}, out);
    appendCurve(p, {54, 55, 56, 57, 58, 59, 48}, out);
    // The landmarks sit on the lip's edge, where the lip colour still mixes with the skin's: the
    // line is moved out along its normal by a little of the mouth's width, so that the feathered
    // edge falls on that border instead of inside the lip.
    const double grow = OUTER_GROWTH * std::hypot(p[54].x - p[48].x, p[54].y - p[48].y);
    const size_t n = out.size();
    double area = 0.0;
    for (size_t i = 0; i < n; ++i)
        area += out[i].x * out[(i + 1) % n].y - out[(i + 1) % n].x * out[i].y;
    const double side = area > 0 ? 1.0 : -1.0;
    std::vector<Point> moved(n);
    for (size_t i = 0; i < n; ++i) {
        const Point& a = out[(i + n - 1) % n];
        const Point& b = out[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        moved[i] = len > 0
                       ? Point{out[i].x + side * dy / len * grow, out[i].y - side * dx / len * grow}
                       : out[i];
    }
    return moved;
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
    if (pts.size() < 68) return;
    fillPolygons({outerLipLine(pts), innerLipLine(pts)}, limitWidth, limitHeight, mask);
}

void fillPolygons(const std::vector<std::vector<Point>>& loops, int limitWidth, int limitHeight,
                  LipMask& mask) {
    mask.width = mask.height = 0;
    if (loops.empty() || loops[0].empty()) return;
    double x0 = loops[0][0].x, x1 = x0, y0 = loops[0][0].y, y1 = y0;
    for (const std::vector<Point>& line : loops) {
        for (const Point& q : line) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
    }
    if (x1 - x0 > LIP_MASK_MAX_SIDE || y1 - y0 > LIP_MASK_MAX_SIDE) return;
    const int bx0 = std::max(0, int(std::floor(x0)) - MARGIN);
    const int by0 = std::max(0, int(std::floor(y0)) - MARGIN);
    const int bx1 = std::min(limitWidth, int(std::ceil(x1)) + MARGIN + 1);
    const int by1 = std::min(limitHeight, int(std::ceil(y1)) + MARGIN + 1);
    if (bx1 <= bx0 || by1 <= by0) return;
    mask.x = bx0;
    mask.y = by0;
    mask.width = bx1 - bx0;
    mask.height = by1 - by0;
    const size_t w = size_t(mask.width);
    mask.cover.assign(w * size_t(mask.height), 0.0f);

    // Even-odd over the outlines: the lips' opening is cut out of them.
    std::vector<double> crossings;
    for (int row = 0; row < mask.height; ++row) {
        float* out = mask.cover.data() + size_t(row) * w;
        for (int s = 0; s < SUB_ROWS; ++s) {
            const double ys = mask.y + row + (s + 0.5) / SUB_ROWS;
            crossings.clear();
            for (const std::vector<Point>& line : loops) {
                const size_t n = line.size();
                for (size_t i = 0; i < n; ++i) {
                    const Point& a = line[i];
                    const Point& b = line[(i + 1) % n];
                    if ((a.y <= ys) == (b.y <= ys)) continue;
                    crossings.push_back(a.x + (ys - a.y) / (b.y - a.y) * (b.x - a.x) - mask.x);
                }
            }
            std::sort(crossings.begin(), crossings.end());
            for (size_t i = 0; i + 1 < crossings.size(); i += 2)
                addSpan(out, mask.width, crossings[i], crossings[i + 1], 1.0f / SUB_ROWS);
        }
    }

    // Feathering: a 1-2-1 blur across and down.
    std::vector<float> line(std::max(w, size_t(mask.height)));
    for (int row = 0; row < mask.height; ++row) {
        float* r = mask.cover.data() + size_t(row) * w;
        std::copy_n(r, w, line.begin());
        for (size_t i = 0; i < w; ++i) {
            const float left = i > 0 ? line[i - 1] : 0.0f;
            const float right = i + 1 < w ? line[i + 1] : 0.0f;
            r[i] = std::min(1.0f, 0.25f * left + 0.5f * line[i] + 0.25f * right);
        }
    }
    const size_t h = size_t(mask.height);
    for (size_t col = 0; col < w; ++col) {
        for (size_t row = 0; row < h; ++row) line[row] = mask.cover[row * w + col];
        for (size_t row = 0; row < h; ++row) {
            const float up = row > 0 ? line[row - 1] : 0.0f;
            const float down = row + 1 < h ? line[row + 1] : 0.0f;
            mask.cover[row * w + col] = 0.25f * up + 0.5f * line[row] + 0.25f * down;
        }
    }
}

} // namespace veluna::makeup
