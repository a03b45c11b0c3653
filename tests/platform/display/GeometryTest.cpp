/*
 * Checks the 2D matrix and the transform built on it by sending known points through them and
 * comparing the results. The matrix tests fix the order in which operations combine. The transform
 * tests go both ways, from position, scale and rotation to a matrix and from a given matrix back
 * to those components.
 */
#include <gtest/gtest.h>

#include "platform/display/Matrix.h"
#include "platform/display/Transform.h"

using namespace veluna;

namespace {
void expectPoint(const Point& p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}
constexpr double PI = 3.14159265358979323846;
} // namespace

TEST(Matrix, OperationsAppendInOrder) {
    // rotate, then translate, then scale, each applied after the previous.
    Matrix m;
    m.rotate(PI / 2);
    m.translate(0, 0);
    m.scale(-2, 2);
    // (1, 0) turns to (0, 1), then scales to (0, 2); (0, 1) turns to (-1, 0), then scales to (2,
    // 0).
    expectPoint(m.transformPoint({1, 0}), 0, 2);
    expectPoint(m.transformPoint({0, 1}), 2, 0);
    Matrix n;
    n.translate(10, 0);
    n.scale(2, 2);
    expectPoint(n.transformPoint({1, 1}), 22, 2);
}

TEST(Matrix, InvertRoundTripsAndSingularIsSafe) {
    Matrix m{2, 1, -1, 3, 5, -7};
    Point p = m.inverted().transformPoint(m.transformPoint({3, 4}));
    expectPoint(p, 3, 4);
    Matrix s{0, 0, 0, 0, 4, 5};
    s.invert();
    EXPECT_TRUE(std::isfinite(s.a) && std::isfinite(s.tx));
}

TEST(Matrix, TransformRectBoundsTheCorners) {
    Rect r = Matrix::rotation(PI / 2).transformRect({0, 0, 10, 20});
    EXPECT_NEAR(r.x, -20, 1e-9);
    EXPECT_NEAR(r.width, 20, 1e-9);
    EXPECT_NEAR(r.height, 10, 1e-9);
}

TEST(Transform, ComponentsBuildScaleRotateTranslate) {
    Transform t;
    t.setX(10);
    t.setScaleX(-1);
    t.setRotation(90);
    // Scale comes first: (1, 0) becomes (-1, 0), turns to (0, -1), then moves to (10, -1).
    expectPoint(t.matrix().transformPoint({1, 0}), 10, -1);
    t.setRotation(450);
    EXPECT_DOUBLE_EQ(t.rotation(), 90);
}

TEST(Transform, ExplicitMatrixIsKeptAndDecomposed) {
    Transform t;
    Matrix m{0, 2, -2, 0, 3, 4};
    t.setMatrix(m);
    EXPECT_EQ(t.matrix(), m);
    EXPECT_NEAR(t.rotation(), 90, 1e-9);
    EXPECT_NEAR(t.scaleX(), 2, 1e-9);
    t.setX(7); // moving keeps the linear part
    EXPECT_EQ(t.matrix().b, 2);
    EXPECT_EQ(t.matrix().tx, 7);
    Matrix mirror{-1, 0, 0, 1, 0, 0};
    t.setMatrix(mirror);
    expectPoint(t.matrix().transformPoint({1, 1}), -1, 1);
    t.setY(0);
    t.setRotation(t.rotation()); // rebuild from components: still a mirror
    expectPoint(t.matrix().transformPoint({1, 1}), -1, 1);
}
