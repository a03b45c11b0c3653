/*
 * Follows the eye middle with a smoothed, user-dragged placement, and prepares layered artwork
 * once on arrival. onProductArrived runs before a picture of the new artwork is drawn, so the
 * pictures that update asks for already contain the shading.
 */
#include "app/assets/Hair.h"

#include <algorithm>

#include "app/model/Model.h"

namespace veluna {

namespace {
// Below this the artwork is too small to show a turn.
constexpr double MIN_TURNED_SCALE = 0.1;
} // namespace

Hair::Hair(Model& model) : WornAccessory(model), _drag(*this, model.offsetHair) {}

ColorMatrix Hair::shadingMatrix() {
    return ColorMatrix::contrastBrightness(SHADING_CONTRAST, SHADING_BRIGHTNESS);
}

void Hair::update(const Value& entry) {
    const AssetPlacement p = readEntry(entry);
    const double f = _model.faceScale;
    const double yaw = _model.faceRotation[1];
    const double roll = _model.faceRotation[2];
    const Point& e = _model.eyeMiddle;
    const Point& drag = _model.offsetHair;
    const Point& scaleOffset = _model.offsetHairScale;

    const Point s = smoothScale(f * p.sx * scaleOffset.x * SCALE_FACTOR,
                                f * p.sy * scaleOffset.y * SCALE_FACTOR);
    double r = smoothRotation(roll);
    if (s.x < MIN_TURNED_SCALE) r = 0.0;
    r = std::clamp(r, -ROTATION_LIMIT, ROTATION_LIMIT);
    const Point pos = smoothPosition(p.ox + e.x + (0.5 * yaw + drag.x) * f,
                                     p.oy + e.y + drag.y + DROP_BELOW_EYES);
    setPosition(pos.x, pos.y);
    setScaleX(s.x);
    setScaleY(s.y);
    setRotation(r);
    showAsPicture();
}

void Hair::onProductArrived() {
    std::shared_ptr<Node> colored = _product->findByName("colored");
    // Artwork without this layer keeps its look: a grayed layer is then left unfiltered too.
    if (!colored) return;
    colored->blendMode = BlendMode::Normal;
    colored->clearTint();
    // White comes out near 65 and black near 12, so the layer is dark over its whole range.
    if (std::shared_ptr<Node> grayed = _product->findByName("grayed"))
        grayed->filters = {ColorMatrixFilter{shadingMatrix()}};
}

// The hair's offsets stay in the Model, where Headwear reads them too; clearing them here would
// move a hat that is still worn.
void Hair::unload() { dropProduct(); }

} // namespace veluna
