#include "app/makeup/Eyeshadow.h"

#include "app/model/Model.h"
#include "app/types/Landmarks.h"
#include "platform/display/Bitmap.h"

namespace veluna {

Eyeshadow::Eyeshadow(Model& model) : TextureRenderer(model, TEXTURE_FILE, 2) { loadTexture(); }

void Eyeshadow::fillHolders(const std::shared_ptr<BitmapData>& texture) {
    auto left = make<Bitmap>(texture, true);
    // Texture point (ANCHOR_X, ANCHOR_Y) lands on the holder's origin, which layout puts on the
    // eye corner.
    left->setPosition(-ANCHOR_X, -ANCHOR_Y);
    holder(0)->addChild(left);
    auto right = make<Bitmap>(texture, true);
    right->setScaleX(-1.0);
    // After mirroring, texture x lands at ANCHOR_X - x, so the anchor is again at 0.
    right->setPosition(ANCHOR_X, -ANCHOR_Y);
    holder(1)->addChild(right);
}

std::array<makeup::LayerPlacement, 2> Eyeshadow::layout(const std::vector<Point>& p) {
    using makeup::wholeUnitDistance;
    const double angle = makeup::eyeLineAngle(p);
    auto place = [&](int corner, int browEnd, int browLow, int outerCorner) {
        // The cast drops the fraction before the division: 80.9 becomes 80, and a product below 1
        // gives a scale of 0.
        const int w = static_cast<int>(wholeUnitDistance(p[corner], p[browEnd]) * WIDTH_FACTOR);
        const int h =
            static_cast<int>(wholeUnitDistance(p[browLow], p[outerCorner]) * HEIGHT_FACTOR);
        return makeup::LayerPlacement{p[corner].x, p[corner].y, w / WIDTH_MEASURE,
                                      h / HEIGHT_MEASURE, angle};
    };
    using namespace landmark;
    return {place(LEFT_EYE_INNER, LEFT_BROW_OUTER, LEFT_BROW_LOWER, LEFT_EYE_OUTER),
            place(RIGHT_EYE_INNER, RIGHT_BROW_OUTER, RIGHT_BROW_LOWER, RIGHT_EYE_OUTER)};
}

void Eyeshadow::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) return;
    show(layout(*pts), makeup::entryFirstColor(entry),
         makeup::entryIntensity(entry) / ALPHA_DIVISOR * _model.eyeshadow_opacity_offset);
}

std::vector<makeup::LayerPlacement> Eyeshadow::layoutFor(const std::vector<Point>& pts) const {
    const auto places = layout(pts);
    return {places.begin(), places.end()};
}

std::vector<std::vector<Point>> Eyeshadow::keepOut(const std::vector<Point>& pts) const {
    // The shadow lies on the lids: the eye opening itself stays bare.
    return {makeup::eyeOutline(pts, true, 1.05, 1.1), makeup::eyeOutline(pts, false, 1.05, 1.1)};
}

} // namespace veluna
