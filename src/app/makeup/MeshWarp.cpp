#include "app/makeup/MeshWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veluna::makeup {

namespace {

double cross(const Point& a, const Point& b, const Point& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether `p` lies inside the circumcircle of the counter-clockwise (in y-down terms: positive
// cross) triangle a, b, c.
bool inCircle(const Point& a, const Point& b, const Point& c, const Point& p) {
    const double ax = a.x - p.x, ay = a.y - p.y;
    const double bx = b.x - p.x, by = b.y - p.y;
    const double cx = c.x - p.x, cy = c.y - p.y;
    const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) -
                       (bx * bx + by * by) * (ax * cy - cx * ay) +
                       (cx * cx + cy * cy) * (ax * by - bx * ay);
    return det > 0.0;
}

uint8_t sampleAlpha(const AlphaPicture& s, double u, double v) {
    // Pixel centres at half units; outside the picture the alpha is 0.
    const double x = u - 0.5, y = v - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < s.width() && y0 + 1 < s.height()) {
        const uint8_t* r0 = s.row(y0) + x0;
        const uint8_t* r1 = s.row(y0 + 1) + x0;
        // Weights in 256ths (cut, not rounded: at most one level of alpha).
        const auto wx = uint32_t(fx * 256.0), wy = uint32_t(fy * 256.0);
        const uint32_t top = r0[0] * (256 - wx) + r0[1] * wx;
        const uint32_t bottom = r1[0] * (256 - wx) + r1[1] * wx;
        return uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
    }
    auto at = [&](int cx, int cy) -> double {
        if (cx < 0 || cy < 0 || cx >= s.width() || cy >= s.height()) return 0.0;
        return s.row(cy)[cx];
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return uint8_t(std::clamp(std::lround(top * (1 - fy) + bottom * fy), 0L, 255L));
}

// Writes colors[alpha] of `n` samples along a row, the first at source point (u, v), each next
// one (du, dv) on. The point steps in 32.32 fixed point (over a row of a few thousand pixels it
// drifts by far less than a thousandth of a pixel); inside the picture the weights are the
// 256ths sampleAlpha() takes.
void sampleRow(const AlphaPicture& s, double u, double v, double du, double dv,
               const AlphaColors& colors, uint32_t* out, int n) {
    constexpr double ONE = 4294967296.0; // 2^32
    // Sample positions (pixel centres at half units), kept well inside 64 bits.
    auto fixed = [](double q) {
        const double f = std::clamp(q, -1e8, 1e8) * ONE;
        return int64_t(f < 0 ? f - 0.5 : f + 0.5);
    };
    int64_t x = fixed(u - 0.5), y = fixed(v - 0.5);
    const int64_t dx = fixed(du), dy = fixed(dv);
    const int64_t xMax = int64_t(s.width() - 1) << 32, yMax = int64_t(s.height() - 1) << 32;
    for (int i = 0; i < n; ++i, x += dx, y += dy) {
        if (x >= 0 && y >= 0 && x < xMax && y < yMax) {
            const auto x0 = int(x >> 32), y0 = int(y >> 32);
            const auto wx = uint32_t(x >> 24) & 0xFF, wy = uint32_t(y >> 24) & 0xFF;
            const uint8_t* r0 = s.row(y0) + x0;
            const uint8_t* r1 = r0 + s.width();
            const uint32_t top = r0[0] * (256 - wx) + r0[1] * wx;
            const uint32_t bottom = r1[0] * (256 - wx) + r1[1] * wx;
            out[i] = colors[(top * (256 - wy) + bottom * wy + 32768) >> 16];
        } else {
            out[i] = colors[sampleAlpha(s, double(x) / ONE + 0.5, double(y) / ONE + 0.5)];
        }
    }
}

} // namespace

std::vector<Triangle> delaunay(const std::vector<Point>& pts) {
    // Bowyer-Watson, starting from a triangle far around every point.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i == 0 || pts[i].x < x0) x0 = pts[i].x;
        if (i == 0 || pts[i].x > x1) x1 = pts[i].x;
        if (i == 0 || pts[i].y < y0) y0 = pts[i].y;
        if (i == 0 || pts[i].y > y1) y1 = pts[i].y;
    }
    const double span = std::max({x1 - x0, y1 - y0, 1.0}) * 20.0;
    const Point mid{(x0 + x1) / 2, (y0 + y1) / 2};
    std::vector<Point> all = pts;
    const int n = int(pts.size());
    all.push_back({mid.x - span, mid.y - span});
    all.push_back({mid.x + span, mid.y - span});
    all.push_back({mid.x, mid.y + span});
    auto oriented = [&](Triangle t) {
        if (cross(all[size_t(t[0])], all[size_t(t[1])], all[size_t(t[2])]) < 0)
            std::swap(t[1], t[2]);
        return t;
    };
    std::vector<Triangle> tris{oriented({n, n + 1, n + 2})};
    for (int i = 0; i < n; ++i) {
        const Point& p = all[size_t(i)];
        bool duplicate = false;
        for (int j = 0; j < i && !duplicate; ++j)
            duplicate = std::hypot(all[size_t(j)].x - p.x, all[size_t(j)].y - p.y) < 1e-3;
        if (duplicate) continue;
        std::vector<std::array<int, 2>> edges;
        std::vector<Triangle> kept;
        for (const Triangle& t : tris) {
            if (inCircle(all[size_t(t[0])], all[size_t(t[1])], all[size_t(t[2])], p))
                for (int e = 0; e < 3; ++e) edges.push_back({t[size_t(e)], t[size_t((e + 1) % 3)]});
            else kept.push_back(t);
        }
        // The hole's boundary: the edges only one removed triangle has.
        for (size_t a = 0; a < edges.size(); ++a) {
            bool shared = false;
            for (size_t b = 0; b < edges.size() && !shared; ++b)
                shared = a != b && edges[a][0] == edges[b][1] && edges[a][1] == edges[b][0];
            if (!shared) kept.push_back(oriented({edges[a][0], edges[a][1], i}));
        }
        tris = std::move(kept);
    }
    std::erase_if(tris, [n](const Triangle& t) { return t[0] >= n || t[1] >= n || t[2] >= n; });
    return tris;
}

void warpMeshInto(const AlphaPicture& source, const std::vector<Point>& from,
                  const std::vector<Point>& to, const std::vector<Triangle>& triangles,
                  const Rect& box, const AlphaColors& colors, BitmapData& target, bool mirrored) {
    const int bw = std::min(int(box.width), target.width());
    const int bh = std::min(int(box.height), target.height());
    uint32_t* px = target.data();
    const size_t stride = size_t(target.width());
    for (int y = 0; y < bh; ++y) std::fill_n(px + size_t(y) * stride, bw, 0u);
    if (source.empty()) return;
    const Rect content = source.contentBounds();
    for (const Triangle& t : triangles) {
        const Point& s0 = from[size_t(t[0])];
        const Point& s1 = from[size_t(t[1])];
        const Point& s2 = from[size_t(t[2])];
        // Triangles that hold nothing of the picture are skipped.
        const double sx0 = std::min({s0.x, s1.x, s2.x}), sx1 = std::max({s0.x, s1.x, s2.x});
        const double sy0 = std::min({s0.y, s1.y, s2.y}), sy1 = std::max({s0.y, s1.y, s2.y});
        if (sx1 < content.x - 1 || sx0 > content.right() + 1 || sy1 < content.y - 1 ||
            sy0 > content.bottom() + 1)
            continue;
        const Point d0 = to[size_t(t[0])] - Point{box.x, box.y};
        const Point d1 = to[size_t(t[1])] - Point{box.x, box.y};
        const Point d2 = to[size_t(t[2])] - Point{box.x, box.y};
        const double area = cross(d0, d1, d2);
        const double sourceArea = cross(s0, s1, s2);
        if (std::abs(area) < 1e-9 || std::abs(sourceArea) < 1e-9 ||
            ((area > 0) != (sourceArea > 0)) != mirrored)
            continue;
        // The barycentric weights and the source point are affine in the target pixel: stepped
        // along each row.
        const int xa = std::max(0, int(std::floor(std::min({d0.x, d1.x, d2.x}))));
        const int xb = std::min(bw - 1, int(std::ceil(std::max({d0.x, d1.x, d2.x}))));
        const int ya = std::max(0, int(std::floor(std::min({d0.y, d1.y, d2.y}))));
        const int yb = std::min(bh - 1, int(std::ceil(std::max({d0.y, d1.y, d2.y}))));
        const double w0x = (d1.y - d2.y) / area, w1x = (d2.y - d0.y) / area;
        const double ux = w0x * (s0.x - s2.x) + w1x * (s1.x - s2.x);
        const double vx = w0x * (s0.y - s2.y) + w1x * (s1.y - s2.y);
        // Per row, the columns where every weight is at least 0 (edge functions are linear in x).
        constexpr double EDGE = -1e-9;
        for (int y = ya; y <= yb; ++y) {
            uint32_t* row = px + size_t(y) * stride;
            const Point c{0.5, y + 0.5};
            const double w0c = cross(d1, d2, c) / area;
            const double w1c = cross(d2, d0, c) / area;
            const double w2c = 1.0 - w0c - w1c, w2x = -w0x - w1x;
            double lo = xa, hi = xb;
            auto clip = [&](double w, double wx) {
                // w + wx * x >= EDGE for x = pixel column
                if (std::abs(wx) < 1e-15) {
                    if (w < EDGE) hi = lo - 1;
                } else if (wx > 0) {
                    lo = std::max(lo, std::ceil((EDGE - w) / wx));
                } else {
                    hi = std::min(hi, std::floor((EDGE - w) / wx));
                }
            };
            clip(w0c, w0x);
            clip(w1c, w1x);
            clip(w2c, w2x);
            if (hi < lo) continue;
            const int first = int(lo), last = int(hi);
            const double w0 = w0c + w0x * first, w1 = w1c + w1x * first;
            const double u = w0 * s0.x + w1 * s1.x + (1.0 - w0 - w1) * s2.x;
            const double v = w0 * s0.y + w1 * s1.y + (1.0 - w0 - w1) * s2.y;
            sampleRow(source, u, v, ux, vx, colors, row + first, last - first + 1);
        }
    }
}

double bandCover(const SoftBand& band, const Point& q) {
    const size_t n = std::min(band.line.size(), band.radius.size());
    if (n == 0 || !(band.feather > 0.0)) return 0.0;
    // The least distance beyond the band's edge over its segments (a lone point is a disc).
    double beyond = std::hypot(q.x - band.line[0].x, q.y - band.line[0].y) - band.radius[0];
    for (size_t i = 0; i + 1 < n; ++i) {
        const Point& a = band.line[i];
        const Point& b = band.line[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double t =
            len2 > 0.0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        const double r = band.radius[i] + (band.radius[i + 1] - band.radius[i]) * t;
        beyond = std::min(beyond, std::hypot(q.x - a.x - dx * t, q.y - a.y - dy * t) - r);
    }
    return std::clamp(1.0 - beyond / band.feather, 0.0, 1.0);
}

void clearBands(const std::vector<SoftBand>& bands, BitmapData& target, int width, int height) {
    width = std::min(width, target.width());
    height = std::min(height, target.height());
    uint32_t* px = target.data();
    const auto stride = size_t(target.width());
    for (const SoftBand& band : bands) {
        const size_t n = std::min(band.line.size(), band.radius.size());
        if (n == 0 || !(band.feather > 0.0)) continue;
        // Only the box the band reaches is visited.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (size_t i = 0; i < n; ++i) {
            const double r = std::max(0.0, band.radius[i]) + band.feather;
            x0 = std::min(x0, band.line[i].x - r);
            x1 = std::max(x1, band.line[i].x + r);
            y0 = std::min(y0, band.line[i].y - r);
            y1 = std::max(y1, band.line[i].y + r);
        }
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            continue;
        const int ix0 = int(std::clamp(std::floor(x0), 0.0, double(width)));
        const int ix1 = int(std::clamp(std::ceil(x1) + 1.0, 0.0, double(width)));
        const int iy0 = int(std::clamp(std::floor(y0), 0.0, double(height)));
        const int iy1 = int(std::clamp(std::ceil(y1) + 1.0, 0.0, double(height)));
        for (int y = iy0; y < iy1; ++y) {
            for (int x = ix0; x < ix1; ++x) {
                uint32_t& p = px[size_t(y) * stride + size_t(x)];
                if (p == 0) continue;
                const double c = bandCover(band, {x + 0.5, y + 0.5});
                if (c <= 0.0) continue;
                const auto keep = uint32_t(std::lround((1.0 - c) * 256.0));
                p = ((p >> 24) * keep >> 8) << 24 | (((p >> 16) & 0xFF) * keep >> 8) << 16 |
                    (((p >> 8) & 0xFF) * keep >> 8) << 8 | ((p & 0xFF) * keep >> 8);
            }
        }
    }
}

} // namespace veluna::makeup
