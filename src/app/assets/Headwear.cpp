/*
 * Places a hat from the hair's offsets in the Model, which it reads and never writes, so one drag
 * moves both. Scale and turn are smoothed before they are limited, and the picture is requested
 * last because it depends on the placement.
 */
#include "app/assets/Headwear.h"

#include <algorithm>

#include "app/model/Model.h"

namespace veluna {

namespace {
constexpr double MIN_TURNED_SCALE = 0.1;
} // namespace

void Headwear::update(const Value& entry) {
    const AssetPlacement p = readEntry(entry);
    const double f = _model.faceScale;
    const double yaw = _model.faceRotation[1];
    const double roll = _model.faceRotation[2];
    const Point& e = _model.eyeMiddle;
    // A hat follows the hair's drag and scale offsets, so that it stays on the hair.
    const Point& drag = _model.offsetHair;
    const Point& scaleOffset = _model.offsetHairScale;

    Point s = smoothScale(f * p.sx * scaleOffset.x * SCALE_FACTOR,
                          f * p.sy * scaleOffset.y * SCALE_FACTOR);
    if (s.x > SCALE_LIMIT || s.y > SCALE_LIMIT) s = Point{SCALE_LIMIT, SCALE_LIMIT};
    double r = smoothRotation(roll);
    if (s.x < MIN_TURNED_SCALE) r = 0.0;
    r = std::clamp(r, -ROTATION_LIMIT, ROTATION_LIMIT);
    const Point pos =
        smoothPosition(p.ox + e.x + 0.5 * yaw + drag.x, p.oy + e.y + drag.y + DROP_BELOW_EYES);
    setPosition(pos.x, pos.y);
    setScaleX(s.x);
    setScaleY(s.y);
    setRotation(r);
    showAsPicture();
}

void Headwear::unload() {
    dropProduct();
    // Goes after dropProduct, which still needs the loader; the next load makes a fresh one and
    // subscribes again.
    _loader.reset();
}

} // namespace veluna
