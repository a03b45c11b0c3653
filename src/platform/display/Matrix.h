#pragma once
// A 2D affine transform (a, b, c, d, tx, ty) mapping (x, y) to
// (a x + c y + tx, b x + d y + ty). The operations append: `m.rotate(r)` makes m rotate after what
// it already does; `m.concat(n)` applies n after m.

#include <cmath>

#include "platform/display/Point.h"
#include "platform/display/Rect.h"

namespace veluna {

struct Matrix {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    static Matrix identity() { return {}; }
    static Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Matrix rotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    bool operator==(const Matrix& o) const = default;
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    double determinant() const { return a * d - b * c; }

    // The transform that applies `this` first and then `after`.
    Matrix then(const Matrix& after) const {
        return {a * after.a + b * after.c,
                a * after.b + b * after.d,
                c * after.a + d * after.c,
                c * after.b + d * after.d,
                tx * after.a + ty * after.c + after.tx,
                tx * after.b + ty * after.d + after.ty};
    }
    void concat(const Matrix& after) { *this = then(after); }
    void translate(double dx, double dy) {
        tx += dx;
        ty += dy;
    }
    void scale(double sx, double sy) { concat(scaling(sx, sy)); }
    void rotate(double radians) { concat(rotation(radians)); }
    // A singular matrix inverts to the identity with its translation cancelled (never NaN).
    void invert() {
        double det = determinant();
        if (det == 0.0 || !std::isfinite(det)) {
            *this = {1, 0, 0, 1, -tx, -ty};
            return;
        }
        Matrix m{d / det, -b / det, -c / det, a / det, 0, 0};
        m.tx = -(m.a * tx + m.c * ty);
        m.ty = -(m.b * tx + m.d * ty);
        *this = m;
    }
    Matrix inverted() const {
        Matrix m = *this;
        m.invert();
        return m;
    }

    Point transformPoint(const Point& p) const {
        return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
    }
    Point deltaTransformPoint(const Point& p) const {
        return {a * p.x + c * p.y, b * p.x + d * p.y};
    }
    // Bounding box of the transformed rectangle.
    Rect transformRect(const Rect& r) const {
        if (r.isEmpty()) return {};
        Point p[4] = {transformPoint({r.x, r.y}), transformPoint({r.right(), r.y}),
                      transformPoint({r.x, r.bottom()}), transformPoint({r.right(), r.bottom()})};
        double l = p[0].x, t = p[0].y, rr = p[0].x, bb = p[0].y;
        for (const Point& q : p) {
            l = std::fmin(l, q.x);
            t = std::fmin(t, q.y);
            rr = std::fmax(rr, q.x);
            bb = std::fmax(bb, q.y);
        }
        return {l, t, rr - l, bb - t};
    }
};

} // namespace veluna
