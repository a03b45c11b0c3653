/*
 * Records drawing commands as a list of paths and answers geometry questions about them. Paint is
 * stored per path, so the fill and line calls set the current paint and open a new path where
 * earlier segments must keep theirs, and the move, line and curve calls append to the last path.
 * The shape helpers are built from those three calls. Bounds and hit tests both work on the
 * polylines that flatten produces, so they see curves as short straight pieces.
 */
#include "platform/display/Graphics.h"

#include <algorithm>
#include <cmath>

namespace veluna {

namespace {
constexpr double PI = 3.14159265358979323846;
// Projects p onto the line through a and b and clamps the position to the segment, so points past
// an end measure to that end. For a = (0,0), b = (10,0), p = (13,4), t is 1.3 cut to 1 and the
// distance is 5. A zero-length segment uses t = 0, which avoids dividing by zero.
double distanceToSegment(const Point& p, const Point& a, const Point& b) {
    Point ab = b - a;
    double len2 = ab.x * ab.x + ab.y * ab.y;
    double t =
        len2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0, 1.0) : 0.0;
    return Point::distance(p, a + ab * t);
}
} // namespace

void Graphics::clear() {
    _paths.clear();
    _filling = false;
    _stroking = false;
    _pen = {};
    _contourStart = {};
    // The count continues rather than restarting, so a cache cannot take the cleared drawing for
    // one it has already built.
    ++_version;
}

// Copies the current paint into a new path. Later changes to the paint members do not reach a path
// already stored unless a method writes to it directly.
void Graphics::startPath() {
    Path p;
    p.filled = _filling;
    p.fillColor = _fillColor;
    p.fillAlpha = _fillAlpha;
    p.stroked = _stroking;
    p.lineThickness = _lineThickness;
    p.lineColor = _lineColor;
    p.lineAlpha = _lineAlpha;
    _paths.push_back(p);
    // The pen position carries into the new path.
    _paths.back().segments.push_back({Op::MoveTo, _pen, {}});
}

Graphics::Path& Graphics::current() {
    // Drawing may start before any paint is set. The path made here then has neither fill nor
    // outline, and bounds and hitTest ignore it.
    if (_paths.empty()) startPath();
    return _paths.back();
}

void Graphics::beginFill(uint32_t rgb, double alpha) {
    // Finishes a fill still in progress, so its closing edge goes into the old path before the
    // paint changes.
    endFill();
    _filling = true;
    _fillColor = rgb & 0xFFFFFF;
    // Clamping would let NaN through, so a non-finite alpha counts as opaque.
    _fillAlpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    startPath();
    ++_version;
}

void Graphics::endFill() {
    if (_filling && !_paths.empty()) {
        // A fill closes its open contour back to where it began.
        auto& segs = _paths.back().segments;
        if (!segs.empty() && !(_pen == _contourStart)) {
            // Filling closes contours implicitly, but an outline follows only recorded segments,
            // so the last edge has to be added for it to be stroked.
            segs.push_back({Op::LineTo, _contourStart, {}});
            _pen = _contourStart;
        }
    }
    bool was = _filling;
    _filling = false;
    if (was) {
        // Later segments need a path without the fill. Without a fill in progress endFill changes
        // nothing, not even the version.
        startPath();
        ++_version;
    }
}

void Graphics::lineStyle(double thickness, uint32_t rgb, double alpha) {
    // NaN has to be caught before the clamp, which would pass it on as a thickness.
    if (std::isnan(thickness)) {
        lineStyle();
        return;
    }
    _stroking = true;
    _lineThickness = std::clamp(thickness, 0.0, 255.0);
    _lineColor = rgb & 0xFFFFFF;
    _lineAlpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    if (_filling) {
        // Changing the outline mid-fill keeps one fill; later segments take the new outline.
        Path& p = current();
        p.stroked = true;
        p.lineThickness = _lineThickness;
        p.lineColor = _lineColor;
        p.lineAlpha = _lineAlpha;
    } else {
        // Segments already recorded keep their old outline because the new one starts its own
        // path.
        startPath();
    }
    ++_version;
}

void Graphics::lineStyle() {
    _stroking = false;
    if (!_filling) startPath();
    ++_version;
}

void Graphics::moveTo(double x, double y) {
    _pen = {x, y};
    _contourStart = _pen;
    current().segments.push_back({Op::MoveTo, _pen, {}});
    ++_version;
}

void Graphics::lineTo(double x, double y) {
    current().segments.push_back({Op::LineTo, {x, y}, {}});
    _pen = {x, y};
    ++_version;
}

void Graphics::curveTo(double controlX, double controlY, double anchorX, double anchorY) {
    // The arguments come control point first, but the segment stores the end point first.
    current().segments.push_back({Op::CurveTo, {anchorX, anchorY}, {controlX, controlY}});
    _pen = {anchorX, anchorY};
    ++_version;
}

void Graphics::drawRect(double x, double y, double w, double h) {
    moveTo(x, y);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    // The explicit last edge strokes the fourth side and brings the pen back to the contour start,
    // so endFill has nothing to add.
    lineTo(x, y);
}

void Graphics::drawEllipse(double x, double y, double w, double h) {
    double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    moveTo(cx + rx, cy);
    // Eight quadratic arcs of 45 degrees each.
    for (int i = 1; i <= 8; ++i) {
        double a1 = i * PI / 4, am = a1 - PI / 8;
        // The control point sits where the tangents at both arc ends meet, 1 / cos(22.5 degrees),
        // about 1.082 radii, from the centre. For radius 100 the middle of an arc then lies at
        // about 100.3, so the curve stays within roughly 0.3 percent of a true circle.
        double k = 1.0 / std::cos(PI / 8);
        curveTo(cx + rx * k * std::cos(am), cy + ry * k * std::sin(am), cx + rx * std::cos(a1),
                cy + ry * std::sin(a1));
    }
}

void Graphics::drawCircle(double x, double y, double radius) {
    drawEllipse(x - radius, y - radius, radius * 2, radius * 2);
}

void Graphics::drawRoundRect(double x, double y, double w, double h, double ew, double eh) {
    if (std::isnan(eh)) eh = ew;
    // ew and eh are full corner widths and heights, so they are halved, then limited to half the
    // side so that opposite corners cannot overlap. With w = 100 and ew = 300, rx is 50 rather
    // than 150.
    double rx = std::clamp(ew / 2, 0.0, w / 2), ry = std::clamp(eh / 2, 0.0, h / 2);
    if (rx <= 0 || ry <= 0) {
        drawRect(x, y, w, h);
        return;
    }
    // Each corner is one quadratic arc with its control point at the corner.
    moveTo(x + rx, y);
    lineTo(x + w - rx, y);
    curveTo(x + w, y, x + w, y + ry);
    lineTo(x + w, y + h - ry);
    curveTo(x + w, y + h, x + w - rx, y + h);
    lineTo(x + rx, y + h);
    curveTo(x, y + h, x, y + h - ry);
    lineTo(x, y + ry);
    curveTo(x, y, x + rx, y);
}

// Every contour returned has at least two points: a lone MoveTo is dropped when the next one
// arrives or at the end. The edge loop in hitTest relies on this.
std::vector<std::vector<Point>> Graphics::flatten(const Path& path, double tolerance) {
    std::vector<std::vector<Point>> out;
    Point pen;
    for (const Segment& s : path.segments) {
        switch (s.op) {
        case Op::MoveTo:
            if (!out.empty() && out.back().size() < 2) out.pop_back();
            out.push_back({s.p});
            pen = s.p;
            break;
        case Op::LineTo:
            if (out.empty()) out.push_back({pen});
            out.back().push_back(s.p);
            pen = s.p;
            break;
        case Op::CurveTo: {
            if (out.empty()) out.push_back({pen});
            // Subdivisions from the curve's deviation: |p0 - 2c + p1| / 4 bounds the error.
            Point dd = pen - s.control * 2 + s.p;
            double dev = dd.length() / 4.0;
            // Splitting into n pieces divides the deviation by n squared, hence the square root.
            // From (0,0) to (100,0) with control (50,50), dev is 25, and a tolerance of 0.25 gives
            // sqrt(100) = 10 pieces. The cap of 64 limits the work for huge curves, and the floor
            // under tolerance prevents division by zero.
            int n = std::clamp(int(std::ceil(std::sqrt(dev / std::max(tolerance, 1e-3)))), 1, 64);
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n, u = 1 - t;
                out.back().push_back({u * u * pen.x + 2 * u * t * s.control.x + t * t * s.p.x,
                                      u * u * pen.y + 2 * u * t * s.control.y + t * t * s.p.y});
            }
            pen = s.p;
            break;
        }
        case Op::Close:
            if (!out.empty() && !out.back().empty()) out.back().push_back(out.back().front());
            break;
        }
    }
    if (!out.empty() && out.back().size() < 2) out.pop_back();
    return out;
}

Rect Graphics::bounds() const {
    Rect r;
    bool any = false;
    double l = 0, t = 0, rr = 0, b = 0;
    for (const Path& path : _paths) {
        if (!path.filled && !path.stroked) continue;
        // Hairlines count as one pixel wide. A line from (0,0) to (10,0) of thickness 4 gives x =
        // -2, y = -2, width 14, height 4.
        double grow = path.stroked ? std::max(path.lineThickness, 1.0) / 2 : 0.0;
        for (auto& contour : flatten(path, 0.5)) {
            for (const Point& p : contour) {
                // The first point seeds the box; starting from zeros would always pull the origin
                // into it.
                if (!any) {
                    l = rr = p.x;
                    t = b = p.y;
                    any = true;
                }
                l = std::min(l, p.x - grow);
                rr = std::max(rr, p.x + grow);
                t = std::min(t, p.y - grow);
                b = std::max(b, p.y + grow);
            }
        }
    }
    if (any) r = {l, t, rr - l, b - t};
    return r;
}

bool Graphics::hitTest(const Point& p) const {
    for (const Path& path : _paths) {
        auto contours = flatten(path, 0.25);
        if (path.filled) {
            // The parity runs over all contours of the path, which is what cuts holes. With
            // squares 0..10 and 3..7, the point (5,5) has the edges at x = 7 and x = 10 to its
            // right, two flips, so it is outside.
            bool inside = false;
            for (auto& c : contours) {
                // Fills close each contour implicitly.
                size_t n = c.size();
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    const Point &a = c[i], &b = c[j];
                    // Using the same strict test on both ends counts a vertex shared by two edges
                    // once and skips horizontal edges, so the division below never has a zero
                    // divisor.
                    if ((a.y > p.y) != (b.y > p.y) &&
                        p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                        inside = !inside;
                }
            }
            if (inside) return true;
        }
        if (path.stroked) {
            double half = std::max(path.lineThickness, 1.0) / 2;
            for (auto& c : contours)
                for (size_t i = 1; i < c.size(); ++i)
                    if (distanceToSegment(p, c[i - 1], c[i]) <= half) return true;
        }
    }
    return false;
}

} // namespace veluna
