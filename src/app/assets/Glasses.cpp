/*
 * Smooths scale, turn and position derived from the Model, limits the first two and writes all
 * three to this node. The order matters: showAsPicture comes last because it reads the placement
 * and the artwork's current frame.
 */
#include "app/assets/Glasses.h"

#include <algorithm>

#include "app/model/Model.h"

namespace veluna {

namespace {
constexpr double MIN_TURNED_SCALE = 0.1;
} // namespace

Glasses::Glasses(Model& model) : WornAccessory(model), _drag(*this, model.offsetGlasses) {}

// With n = 17, yaw 10 gives 4 and yaw -10 gives 13; from 20 degrees on the index stays at 8 or 9.
// Truncation keeps yaw 1 and 2 on 0.
int Glasses::frameIndex(int yaw, int n) {
    const double t = std::clamp(double(yaw), -TURN_LIMIT, TURN_LIMIT);
    return t >= 0 ? int(t / DEGREES_PER_FRAME) : int(n + t / DEGREES_PER_FRAME);
}

void Glasses::update(const Value& entry) {
    const AssetPlacement p = readEntry(entry);
    const double f = _model.faceScale;
    const int yaw = _model.faceRotation[1];
    const double roll = _model.faceRotation[2];
    const Point& e = _model.eyeMiddle;
    const Point& drag = _model.offsetGlasses;
    const Point& scaleOffset = _model.offsetGlassesScale;

    Point s = smoothScale(f * p.sx * scaleOffset.x, f * p.sy * scaleOffset.y);
    if (s.x > SCALE_LIMIT || s.y > SCALE_LIMIT) s = Point{SCALE_LIMIT, SCALE_LIMIT};
    double r = smoothRotation(roll);
    // The roll has already entered the history, so the smoothing stays current while a tiny scale
    // suppresses the turn.
    if (s.x < MIN_TURNED_SCALE) r = 0.0;
    r = std::clamp(r, -ROTATION_LIMIT, ROTATION_LIMIT);
    const Point pos = smoothPosition(p.ox + e.x + drag.x, p.oy + e.y + drag.y + DROP_BELOW_EYES);
    setPosition(pos.x, pos.y);
    setScaleX(s.x);
    setScaleY(s.y);
    setRotation(r);

    // Frame indices the artwork lacks clamp to its first or last frame.
    if (_product) _product->gotoAndStop(frameIndex(yaw, p.n));
    showAsPicture();
}

void Glasses::unload() {
    dropProduct();
    _model.offsetGlasses = Point{0, 0};
    _model.offsetGlassesScale = Point{1, 1};
}

} // namespace veluna
