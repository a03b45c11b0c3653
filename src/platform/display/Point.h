#pragma once
// A 2D point or vector in pixels (or whatever space the caller names).

#include <cmath>

namespace veluna {

struct Point {
    double x = 0.0;
    double y = 0.0;

    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    Point operator*(double k) const { return {x * k, y * k}; }
    bool operator==(const Point& o) const = default;
    double length() const { return std::hypot(x, y); }
    static double distance(const Point& a, const Point& b) { return (a - b).length(); }
    static Point interpolate(const Point& a, const Point& b, double f) {
        // f = 1 gives a, f = 0 gives b.
        return {b.x + (a.x - b.x) * f, b.y + (a.y - b.y) * f};
    }
};

} // namespace veluna
