#include "app/makeup/Blush.h"

#include "app/model/Model.h"
#include "platform/display/Bitmap.h"

namespace veluna {

Blush::Blush(Model& model) : Blush(model, &Model::blush_opacity_offset) {}

Blush::Blush(Model& model, double Model::*opacityOffset)
    : TextureRenderer(model, TEXTURE_FILE, 2), _opacityOffset(opacityOffset) {
    loadTexture();
}

void Blush::fillHolders(const std::shared_ptr<BitmapData>& texture) {
    for (int i = 0; i < 2; ++i) {
        auto image = make<Bitmap>(texture, true);
        image->setPosition(-texture->width() / 2.0, -texture->height() / 2.0);
        holder(i)->addChild(image);
    }
}

std::array<makeup::LayerPlacement, 2> Blush::layout(const std::vector<Point>& p) {
    using makeup::midpoint;
    using makeup::wholeUnitDistance;
    const double angle = makeup::eyeLineAngle(p);
    const Point left = midpoint(p[2], p[39]);
    const Point right = midpoint(p[12], p[43]);
    return {makeup::LayerPlacement{left.x, left.y, wholeUnitDistance(p[1], p[39]) / WIDTH_MEASURE,
                                   wholeUnitDistance(p[27], p[48]) / HEIGHT_MEASURE, angle},
            makeup::LayerPlacement{right.x, right.y,
                                   -wholeUnitDistance(p[13], p[43]) / WIDTH_MEASURE,
                                   wholeUnitDistance(p[32], p[54]) / HEIGHT_MEASURE, angle}};
}

void Blush::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) {
        return;
    }
    show(layout(*pts), makeup::entryColor(entry),
         makeup::entryIntensity(entry) / ALPHA_DIVISOR * (_model.*_opacityOffset));
}

} // namespace veluna
