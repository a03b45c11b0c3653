#include "platform/display/Transform.h"

#include <cmath>

namespace veluna {

namespace {
constexpr double PI = 3.14159265358979323846;

// Wraps an angle into (-180, 180]: 270 becomes -90 and -180 becomes 180. Non-finite input gives 0.
double normaliseDegrees(double d) {
    if (!std::isfinite(d)) return 0.0;
    d = std::fmod(d, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}
} // namespace

void Transform::touch() {
    _explicit = false;
    _dirty = true;
}

void Transform::setX(double v) {
    _x = v;
    if (_explicit) _matrix.tx = v;
    else _dirty = true;
}

void Transform::setY(double v) {
    _y = v;
    if (_explicit) _matrix.ty = v;
    else _dirty = true;
}

void Transform::setScaleX(double v) {
    _scaleX = v;
    touch();
}

void Transform::setScaleY(double v) {
    _scaleY = v;
    touch();
}

void Transform::setRotation(double degrees) {
    _rotation = normaliseDegrees(degrees);
    touch();
}

const Matrix& Transform::matrix() const {
    if (_dirty && !_explicit) {
        double r = _rotation * PI / 180.0;
        double cs = std::cos(r), sn = std::sin(r);
        // Exact quarter turns keep integer matrices (no 6e-17 residue).
        if (_rotation == 90.0 || _rotation == -90.0 || _rotation == 180.0) {
            cs = std::round(cs);
            sn = std::round(sn);
        }
        _matrix = {cs * _scaleX, sn * _scaleX, -sn * _scaleY, cs * _scaleY, _x, _y};
        _dirty = false;
    }
    return _matrix;
}

void Transform::setMatrix(const Matrix& m) {
    _matrix = m;
    _explicit = true;
    _dirty = false;
    _x = m.tx;
    _y = m.ty;
    _scaleX = std::hypot(m.a, m.b);
    _scaleY = std::hypot(m.c, m.d);
    // hypot gives no sign, so a mirror is put on y: a = -1, d = 1 reads as scaleY -1 with rotation
    // 180.
    if (m.determinant() < 0) _scaleY = -_scaleY;
    _rotation = normaliseDegrees(std::atan2(m.b, m.a) * 180.0 / PI);
}

} // namespace veluna
