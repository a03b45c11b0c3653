#include "app/makeup/MakeupMath.h"

#include <cmath>
#include <numbers>

#include "app/model/Model.h"
#include "app/types/ColorText.h"
#include "platform/display/Node.h"

namespace veluna::makeup {

int wholeUnitDistance(const Point& a, const Point& b) {
    // Cutting toward zero as an integer conversion does; the values are screen-sized.
    const int64_t dx = static_cast<int64_t>(a.x) - static_cast<int64_t>(b.x);
    const int64_t dy = static_cast<int64_t>(a.y) - static_cast<int64_t>(b.y);
    // Points (0.9, 0) and (3.2, 4.9) are cut to (0, 0) and (3, 4), so the result is 5.
    return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

double eyeLineAngle(const std::vector<Point>& pts) {
    if (pts.size() <= static_cast<size_t>(EYE_LINE_END)) return 0.0;
    const Point& a = pts[EYE_LINE_START];
    const Point& b = pts[EYE_LINE_END];
    return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
}

Point midpoint(const Point& a, const Point& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

std::string colorListText(const Value& colorList) {
    if (!colorList.isList()) return colorList.toText();
    std::string text;
    const ValueList& items = colorList.asList();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        text += items[i].toText();
    }
    return text;
}

uint32_t entryColor(const Value& entry) {
    // The whole list is joined first, so two colours put a comma into the text; entryFirstColor
    // avoids that.
    return colorFromHexText(colorListText(entry[Model::MAKEUP_COLOR]));
}

uint32_t entryFirstColor(const Value& entry) {
    const Value& colors = entry[Model::MAKEUP_COLOR];
    if (colors.isList()) return colors.size() > 0 ? colorFromHexText(colors[0].toText()) : 0u;
    return colorFromHexText(colors.toText());
}

double entryIntensity(const Value& entry) {
    const Value& v = entry[Model::MAKEUP_INTENSITY];
    return v.isNumber() ? v.toReal() : 1.0;
}

ColorTransform tintTransform(uint32_t rgb) { return ColorTransform::tint(rgb & 0xFFFFFFu, 1.0); }

std::vector<Point> eyeOutline(const std::vector<Point>& p, bool left, double widen,
                              double heighten) {
    using namespace landmark;
    const Point a = p[size_t(left ? LEFT_EYE_OUTER : RIGHT_EYE_OUTER)];
    const Point b = p[size_t(left ? LEFT_EYE_INNER : RIGHT_EYE_INNER)];
    const Point top = p[size_t(left ? LEFT_EYE_TOP : RIGHT_EYE_TOP)];
    const Point bottom = p[size_t(left ? LEFT_EYE_BOTTOM : RIGHT_EYE_BOTTOM)];
    const Point c = midpoint(a, b);
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len <= 0.0) return {};
    const Point along{(b.x - a.x) / len, (b.y - a.y) / len};
    const Point across{-along.y, along.x};
    auto off = [&](const Point& q) {
        return std::abs((q.x - c.x) * across.x + (q.y - c.y) * across.y);
    };
    const double rx = len / 2.0 * widen, ry = std::max(off(top), off(bottom)) * heighten;
    constexpr int STEPS = 24;
    std::vector<Point> out;
    for (int i = 0; i < STEPS; ++i) {
        const double t = 2.0 * std::numbers::pi * i / STEPS;
        const double u = rx * std::cos(t), v = ry * std::sin(t);
        out.push_back({c.x + along.x * u + across.x * v, c.y + along.y * u + across.y * v});
    }
    return out;
}

std::vector<Point> browOutline(const std::vector<Point>& p, bool left, double grow) {
    const size_t first =
        left ? size_t(landmark::LEFT_BROW_OUTER) : size_t(landmark::RIGHT_BROW_OUTER);
    return grown({p.begin() + long(first), p.begin() + long(first) + 6}, grow);
}

std::vector<Point> grown(std::vector<Point> loop, double grow) {
    if (loop.empty()) return loop;
    Point c;
    for (const Point& q : loop) {
        c.x += q.x / double(loop.size());
        c.y += q.y / double(loop.size());
    }
    for (Point& q : loop) q = {c.x + (q.x - c.x) * grow, c.y + (q.y - c.y) * grow};
    return loop;
}

Matrix layerMatrix(const LayerPlacement& p) {
    // Scaling comes before the turn so that it acts along the texture's own axes; the other way
    // round, unequal scales would shear the picture.
    Matrix m = Matrix::scaling(p.scaleX, p.scaleY);
    m.rotate(p.rotation * std::numbers::pi / 180.0);
    m.translate(p.x, p.y);
    return m;
}

void applyPlacement(Node& layer, const LayerPlacement& p) {
    layer.setScaleX(p.scaleX);
    layer.setScaleY(p.scaleY);
    layer.setRotation(p.rotation);
    layer.setPosition(p.x, p.y);
}

} // namespace veluna::makeup
