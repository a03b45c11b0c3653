#include "app/assets/Neckwear.h"

#include <cmath>
#include <numbers>

#include "app/model/Model.h"
#include "app/types/Landmarks.h"

namespace veluna {

namespace {
constexpr size_t ANCHOR_X_POINT = landmark::CONTOUR_LEFT_END;
constexpr size_t ANCHOR_Y_POINT = landmark::CONTOUR_RIGHT_LOWER;
constexpr double WHOLE_TOLERANCE = 1e-9;
} // namespace

Neckwear::Neckwear(Model& model) : WornAccessory(model), _drag(*this, model.offsetNeckwear) {}

void Neckwear::update(const Value& entry) {
    const AssetPlacement p = readEntry(entry);
    const std::vector<Point>& pts = _model.pts;
    if (pts.size() <= ANCHOR_Y_POINT) return;
    const double f = _model.faceScale;
    const double pitch = _model.faceRotation[0];
    const double yaw = _model.faceRotation[1];
    const double roll = _model.faceRotation[2];
    const Point anchor{pts[ANCHOR_X_POINT].x, pts[ANCHOR_Y_POINT].y};
    const Point& drag = _model.offsetNeckwear;
    const Point& scaleOffset = _model.offsetNeckwearScale;

    // A turned head shows more of the neck's side: the necklace widens with the turn.
    const double grown =
        f + TURN_GROWTH * (1.0 - std::cos(std::fabs(yaw) * std::numbers::pi / 180));
    const Point s = smoothScale(grown * p.sx * scaleOffset.x, grown * p.sy * scaleOffset.y);
    setScaleX(s.x);
    setScaleY(s.y);
    const double smoothed =
        smooth(PITCH_DROP * pitch * s.x + BASE_DROP * s.x, _drop, SmoothingSettings::DROP_CAPACITY);
    // The mean of a steady drop comes out a hair below it; that must not cost a whole unit.
    const double drop = std::trunc(smoothed + std::copysign(WHOLE_TOLERANCE, smoothed));
    const Point pos = smoothPosition(p.ox + anchor.x - ROLL_SHIFT * roll - yaw / 2 + drag.x,
                                     p.oy + anchor.y + drop + drag.y);
    setPosition(pos.x, pos.y);
    showAsPicture();
}

void Neckwear::unload() {
    dropProduct();
    _model.offsetNeckwear = Point{0, 0};
    _model.offsetNeckwearScale = Point{1, 1};
}

} // namespace veluna
