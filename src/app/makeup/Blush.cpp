#include "app/makeup/Blush.h"

#include "app/model/Model.h"
#include "app/types/Landmarks.h"
#include "platform/display/Bitmap.h"

namespace veluna {

Blush::Blush(Model& model) : Blush(model, &Model::blush_opacity_offset) {}

Blush::Blush(Model& model, double Model::*opacityOffset)
    : TextureRenderer(model, TEXTURE_FILE, 2), _opacityOffset(opacityOffset) {
    // A virtual call during the base constructor would not reach this class's fillHolders; from
    // this body it does.
    loadTexture();
}

void Blush::fillHolders(const std::shared_ptr<BitmapData>& texture) {
    for (int i = 0; i < 2; ++i) {
        auto image = make<Bitmap>(texture, true);
        // Centring on the origin lets the holder turn and mirror the picture in place.
        image->setPosition(-texture->width() / 2.0, -texture->height() / 2.0);
        holder(i)->addChild(image);
    }
}

std::array<makeup::LayerPlacement, 2> Blush::layout(const std::vector<Point>& p) {
    using makeup::midpoint;
    using makeup::wholeUnitDistance;
    using namespace landmark;
    const double angle = makeup::eyeLineAngle(p);
    const Point left = midpoint(p[CONTOUR_LEFT_BELOW_CHEEK], p[NOSE_LEFT_SIDE]);
    const Point right = midpoint(p[CONTOUR_RIGHT_BELOW_CHEEK], p[NOSE_RIGHT_SIDE]);
    // A cheek distance of 138.55 over 277.1 gives an x scale of 0.5 on the left and -0.5 on the
    // right.
    return {makeup::LayerPlacement{
                left.x, left.y,
                wholeUnitDistance(p[CONTOUR_LEFT_CHEEK], p[NOSE_LEFT_SIDE]) / WIDTH_MEASURE,
                wholeUnitDistance(p[LEFT_EYE_OUTER], p[MOUTH_LEFT_CORNER]) / HEIGHT_MEASURE, angle},
            makeup::LayerPlacement{
                right.x, right.y,
                -wholeUnitDistance(p[CONTOUR_RIGHT_CHEEK], p[NOSE_RIGHT_SIDE]) / WIDTH_MEASURE,
                wholeUnitDistance(p[RIGHT_EYE_OUTER], p[MOUTH_RIGHT_CORNER]) / HEIGHT_MEASURE,
                angle}};
}

void Blush::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) return;
    show(layout(*pts), makeup::entryColor(entry),
         makeup::entryIntensity(entry) / ALPHA_DIVISOR * (_model.*_opacityOffset));
}

std::vector<makeup::LayerPlacement> Blush::layoutFor(const std::vector<Point>& pts) const {
    const auto places = layout(pts);
    return {places.begin(), places.end()};
}

} // namespace veluna
