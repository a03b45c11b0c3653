#pragma once
// A node's placement: position, scale (negative mirrors), rotation in degrees, with the matrix
// cached behind a dirty flag. Setting an explicit matrix keeps it exactly (skew included) until a
// component is set again, which rebuilds it from the components read from that matrix.

#include "platform/display/Matrix.h"

namespace veluna {

class Transform {
public:
    double x() const { return _x; }
    double y() const { return _y; }
    double scaleX() const { return _scaleX; }
    double scaleY() const { return _scaleY; }
    double rotation() const { return _rotation; }

    void setX(double v);
    void setY(double v);
    void setScaleX(double v);
    void setScaleY(double v);
    // Degrees; kept in (-180, 180].
    void setRotation(double degrees);

    // scale, then rotate, then translate.
    const Matrix& matrix() const;
    void setMatrix(const Matrix& m);

private:
    void touch();
    double _x = 0, _y = 0, _scaleX = 1, _scaleY = 1, _rotation = 0;
    mutable Matrix _matrix;
    mutable bool _dirty = false;
    bool _explicit = false;
};

} // namespace veluna
