#include "app/makeup/Foundation.h"

#include <algorithm>
#include <cmath>

#include "app/model/Model.h"
#include "app/types/Landmarks.h"
#include "platform/display/Bitmap.h"

namespace veluna {

Foundation::Foundation(Model& model) : TextureRenderer(model, TEXTURE_FILE, 1) { loadTexture(); }

void Foundation::fillHolders(const std::shared_ptr<BitmapData>& texture) {
    auto image = make<Bitmap>(texture, true);
    // Puts the picture's middle on the holder's origin, so that it scales and turns about the face
    // centre: a 200 x 100 picture goes to (-100, -50).
    image->setPosition(-texture->width() / 2.0, -texture->height() / 2.0);
    holder(0)->addChild(image);
}

Foundation::Area Foundation::area(const std::vector<Point>& p) {
    using namespace landmark;
    const Point c = makeup::midpoint(p[CONTOUR_LEFT_END], p[CONTOUR_RIGHT_END]);
    return {c, makeup::wholeUnitDistance(p[CONTOUR_LEFT_END], p[CONTOUR_RIGHT_END]) * WIDTH_FACTOR,
            makeup::wholeUnitDistance(c, p[CHIN]) * HEIGHT_FACTOR};
}

makeup::LayerPlacement Foundation::layout(const std::vector<Point>& pts, int textureWidth,
                                          int textureHeight) {
    const Area a = area(pts);
    // An empty texture keeps scale 1 (there is nothing to size).
    const double sx = textureWidth > 0 ? a.width / textureWidth : 1.0;
    const double sy = textureHeight > 0 ? a.height / textureHeight : 1.0;
    return {a.centre.x, a.centre.y, sx, sy, makeup::eyeLineAngle(pts)};
}

void Foundation::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) return;
    const int w = texture() ? texture()->width() : 0;
    const int h = texture() ? texture()->height() : 0;
    const makeup::LayerPlacement place = layout(*pts, w, h);
    show({&place, 1}, makeup::entryColor(entry),
         makeup::entryIntensity(entry) / ALPHA_DIVISOR * _model.foundation_opacity_offset);
}

std::vector<makeup::LayerPlacement> Foundation::layoutFor(const std::vector<Point>& pts) const {
    return {layout(pts, texture() ? texture()->width() : 0, texture() ? texture()->height() : 0)};
}

std::vector<std::vector<Point>> Foundation::keepOut(const std::vector<Point>& pts) const {
    // The eyes with their lashes and the lips with the mouth opening stay bare (the brows by
    // their bands).
    return {makeup::eyeOutline(pts, true, EYE_WIDEN, EYE_HEIGHTEN),
            makeup::eyeOutline(pts, false, EYE_WIDEN, EYE_HEIGHTEN),
            makeup::grown({pts.begin() + landmark::MOUTH_LEFT_CORNER,
                           pts.begin() + landmark::MOUTH_LEFT_CORNER + 12},
                          LIPS_GROW)};
}

std::vector<makeup::SoftBand> Foundation::keepOutBands(const std::vector<Point>& pts) const {
    return {browBand(pts, true), browBand(pts, false)};
}

makeup::SoftBand Foundation::browBand(const std::vector<Point>& p, bool left) {
    using namespace landmark;
    // The brow's points: outer end, two along the top, inner end, two along the bottom.
    const size_t b = left ? size_t(LEFT_BROW_OUTER) : size_t(RIGHT_BROW_OUTER);
    const Point eyeA = p[size_t(left ? LEFT_EYE_OUTER : RIGHT_EYE_OUTER)];
    const Point eyeB = p[size_t(left ? LEFT_EYE_INNER : RIGHT_EYE_INNER)];
    const double eye = std::hypot(eyeB.x - eyeA.x, eyeB.y - eyeA.y);
    auto half = [&](size_t top, size_t bottom) {
        return std::hypot(p[top].x - p[bottom].x, p[top].y - p[bottom].y) / 2.0;
    };
    const double margin = BROW_MARGIN * eye;
    makeup::SoftBand band;
    band.line = {p[b], makeup::midpoint(p[b + 1], p[b + 5]), makeup::midpoint(p[b + 2], p[b + 4]),
                 p[b + 3]};
    band.radius = {margin, half(b + 1, b + 5) + margin, half(b + 2, b + 4) + margin, margin};
    band.feather = std::max(BROW_FEATHER * eye, 1e-6);
    return band;
}

} // namespace veluna
