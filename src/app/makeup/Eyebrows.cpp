#include "app/makeup/Eyebrows.h"

#include "app/model/Model.h"
#include "app/types/Landmarks.h"
#include "platform/display/Bitmap.h"

namespace veluna {

Eyebrows::Eyebrows(Model& model) : TextureRenderer(model, TEXTURE_FILE, 2) { loadTexture(); }

void Eyebrows::fillHolders(const std::shared_ptr<BitmapData>& texture) {
    const double w = texture->width(), h = texture->height();
    auto left = make<Bitmap>(texture, true);
    left->setPosition(-w, -h / 2.0);
    holder(0)->addChild(left);
    auto right = make<Bitmap>(texture, true);
    right->setScaleX(-1.0);
    // Mirroring makes the bitmap extend leftwards from its position. At width 100 it covers 0 to
    // 100, with the texture's right edge at 0.
    right->setPosition(w, -h / 2.0);
    holder(1)->addChild(right);
}

std::array<makeup::LayerPlacement, 2> Eyebrows::layout(const std::vector<Point>& p) {
    const double angle = makeup::eyeLineAngle(p);
    auto place = [&](int inner, int outer) {
        // A brow 51 long gives 0.5 on both axes, keeping the texture's proportions.
        const double s = makeup::wholeUnitDistance(p[inner], p[outer]) / LENGTH_MEASURE;
        return makeup::LayerPlacement{p[inner].x, p[inner].y, s, s, angle};
    };
    using namespace landmark;
    return {place(LEFT_BROW_INNER, LEFT_BROW_OUTER), place(RIGHT_BROW_INNER, RIGHT_BROW_OUTER)};
}

void Eyebrows::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) return;
    show(layout(*pts), makeup::entryColor(entry),
         makeup::entryIntensity(entry) / ALPHA_DIVISOR * _model.eyebrows_opacity_offset);
}

std::vector<makeup::LayerPlacement> Eyebrows::layoutFor(const std::vector<Point>& pts) const {
    const auto places = layout(pts);
    return {places.begin(), places.end()};
}

} // namespace veluna
