/*
 * Turns landmark points and makeup entries into the numbers the renderers draw with. Distances and
 * angles feed a LayerPlacement, which becomes either a matrix or a node's own properties. Entry
 * colours pass through text before they are parsed. Nothing here keeps state between calls.
 */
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
    // Too few points count as a level face instead of being read past the end.
    if (pts.size() <= static_cast<size_t>(EYE_LINE_END)) {
        return 0.0;
    }
    const Point& a = pts[EYE_LINE_START];
    const Point& b = pts[EYE_LINE_END];
    return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
}

Point midpoint(const Point& a, const Point& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

std::string colorListText(const Value& colorList) {
    if (!colorList.isList()) {
        return colorList.toText();
    }
    std::string text;
    const ValueList& items = colorList.asList();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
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
    if (colors.isList()) {
        return colors.size() > 0 ? colorFromHexText(colors[0].toText()) : 0u;
    }
    return colorFromHexText(colors.toText());
}

double entryIntensity(const Value& entry) {
    const Value& v = entry[Model::MAKEUP_INTENSITY];
    return v.isNumber() ? v.toReal() : 1.0;
}

ColorTransform tintTransform(uint32_t rgb) { return ColorTransform::tint(rgb & 0xFFFFFFu, 1.0); }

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
