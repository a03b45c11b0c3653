#pragma once
// A vector drawing as a list of commands: solid fills (even-odd rule) and outlines made of
// straight lines and quadratic curves, plus circles, ellipses and (rounded) rectangles. A fill
// begun with beginFill collects every contour until endFill (or the next beginFill), so nested
// contours cut holes. The drawing is pure data: flattening, bounds and hit tests are computed here;
// the renderer draws the commands.

#include <cstdint>
#include <vector>

#include "platform/display/Point.h"
#include "platform/display/Rect.h"

namespace veluna {

class Graphics {
public:
    enum class Op { MoveTo, LineTo, CurveTo, Close };
    struct Segment {
        Op op;
        Point p;       // end point
        Point control; // control point of a quadratic curve
    };
    // One filled or stroked path: contours of segments with their paint.
    struct Path {
        bool filled = false;
        uint32_t fillColor = 0; // 0xRRGGBB
        double fillAlpha = 1.0;
        bool stroked = false;
        double lineThickness = 0.0; // 0 = hairline (one pixel)
        uint32_t lineColor = 0;
        double lineAlpha = 1.0;
        std::vector<Segment> segments;
    };

    void clear();
    void beginFill(uint32_t rgb, double alpha = 1.0);
    void endFill();
    // NaN thickness (the default) ends outlining.
    void lineStyle(double thickness, uint32_t rgb = 0, double alpha = 1.0);
    void lineStyle();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    void drawRect(double x, double y, double w, double h);
    void drawRoundRect(double x, double y, double w, double h, double ellipseW, double ellipseH);
    void drawCircle(double x, double y, double radius);
    void drawEllipse(double x, double y, double w, double h);

    const std::vector<Path>& paths() const { return _paths; }
    bool empty() const { return _paths.empty(); }
    // Incremented by every change (lets caches know when to rebuild).
    uint64_t version() const { return _version; }

    // Bounds of fills and of outlines (widened by half the line thickness).
    Rect bounds() const;
    // Exact hit: inside a fill by the even-odd rule, or within half the thickness of an outline.
    bool hitTest(const Point& p) const;
    // Contours of a path as polylines (curves flattened to within `tolerance` pixels).
    static std::vector<std::vector<Point>> flatten(const Path& path, double tolerance = 0.25);

private:
    Path& current();
    void startPath();
    bool _filling = false;
    uint32_t _fillColor = 0;
    double _fillAlpha = 1.0;
    bool _stroking = false;
    double _lineThickness = 0.0;
    uint32_t _lineColor = 0;
    double _lineAlpha = 1.0;
    Point _pen;
    Point _contourStart;
    std::vector<Path> _paths;
    uint64_t _version = 0;
};

} // namespace veluna
