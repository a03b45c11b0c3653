#include "app/makeup/LipRenderer.h"

#include <algorithm>
#include <cmath>

#include "app/makeup/MakeupMath.h"
#include "app/model/Model.h"
#include "app/types/Landmarks.h"

namespace veluna {

namespace {

// Canvas coordinates: face space divided by the scale factor.
Point q(const Point& p) {
    return {p.x / LipRenderer::SCALE_FACTOR, p.y / LipRenderer::SCALE_FACTOR};
}

void moveTo(Graphics& g, const Point& p) { g.moveTo(p.x, p.y); }
void lineTo(Graphics& g, const Point& p) { g.lineTo(p.x, p.y); }
void curveTo(Graphics& g, const Point& control, const Point& p) {
    g.curveTo(control.x, control.y, p.x, p.y);
}

} // namespace

LipRenderer::LipRenderer(Model& model, const Look& look) : MakeupRenderer(model), _look(look) {
    _colorImage = make<Bitmap>(BitmapData::create(1, 1, true, 0), true);
    _colorImage->name = "colorImage";
    _colorImage->setAlpha(look.colorImageAlpha);
    addChild(_colorImage);
    _lipCanvas = make<Shape>();
    if (look.highlights) {
        _highlightImage = make<Bitmap>(BitmapData::create(1, 1, true, 0), true);
        _highlightImage->name = "highlightImage";
        addChild(_highlightImage);
        _highlightCanvas = make<Shape>();
    }
    setScale(SCALE_FACTOR);
}

void LipRenderer::buildLipShape(Graphics& g, const std::vector<Point>& p, uint32_t rgb) {
    using namespace landmark;
    const Point l = q((p[MOUTH_LEFT_CORNER] * 7.0 + p[CONTOUR_LEFT_JAW]) * (1.0 / 8.0));
    const Point r = q((p[MOUTH_RIGHT_CORNER] * 7.0 + p[CONTOUR_RIGHT_JAW]) * (1.0 / 8.0));
    const Point cl = q((p[UPPER_LIP_LEFT_PEAK] * 6.0 + p[NOSE_BASE_LEFT]) * (1.0 / 7.0));
    const Point cr = q((p[UPPER_LIP_RIGHT_PEAK] * 6.0 + p[NOSE_BASE_RIGHT]) * (1.0 / 7.0));
    g.clear();
    g.beginFill(rgb, 1.0);
    // Outer lip line.
    moveTo(g, l);
    curveTo(g, cl, q(p[UPPER_LIP_LEFT_PEAK]));
    lineTo(g, q(p[UPPER_LIP_TOP]));
    lineTo(g, q(p[UPPER_LIP_RIGHT_PEAK]));
    curveTo(g, cr, r);
    curveTo(g, q(p[LOWER_LIP_RIGHT]), q(p[LOWER_LIP_BOTTOM]));
    curveTo(g, q(p[LOWER_LIP_LEFT]), l);
    // Mouth opening: along the upper lip's lower edge to the right corner, back along the lower
    // lip's upper edge; the fill closes it to the left corner. Even-odd leaves it uncoloured.
    moveTo(g, l);
    for (int i : {INNER_UPPER_LEFT, INNER_UPPER_CENTRE, INNER_UPPER_RIGHT}) {
        lineTo(g, q(p[i]));
    }
    lineTo(g, r);
    for (int i : {INNER_LOWER_RIGHT, INNER_LOWER_CENTRE, INNER_LOWER_LEFT}) {
        lineTo(g, q(p[i]));
    }
    g.endFill();
}

void LipRenderer::buildHighlights(Graphics& g, const std::vector<Point>& p, double fillAlpha) {
    using makeup::midpoint;
    using namespace landmark;
    g.clear();
    // Lower lip.
    g.beginFill(HIGHLIGHT_COLOR, fillAlpha);
    const Point m1 = q(midpoint(p[LOWER_LIP_LEFT_OF_CENTRE], p[MOUTH_LEFT_CORNER]));
    moveTo(g, m1);
    curveTo(g, q(p[LOWER_LIP_BOTTOM]),
            q(midpoint(p[LOWER_LIP_RIGHT_OF_CENTRE], p[MOUTH_RIGHT_CORNER])));
    curveTo(g, q(midpoint(p[LOWER_LIP_BOTTOM], p[INNER_UPPER_CENTRE])), m1);
    g.endFill();
    // Upper lip.
    g.beginFill(HIGHLIGHT_COLOR, fillAlpha);
    const Point n1 = q(midpoint(p[UPPER_LIP_LEFT_PEAK], p[INNER_UPPER_LEFT]));
    moveTo(g, n1);
    curveTo(g, q(p[UPPER_LIP_TOP]), q(midpoint(p[UPPER_LIP_RIGHT_PEAK], p[INNER_UPPER_RIGHT])));
    curveTo(g, q(midpoint(p[UPPER_LIP_TOP], p[INNER_UPPER_CENTRE])), n1);
    g.endFill();
}

void LipRenderer::renderCanvas(const Shape& canvas, std::shared_ptr<BitmapData>& image, Rect& drawn,
                               double blur) {
    const int w = _model.isWidescreen ? IMAGE_WIDTH_WIDESCREEN : IMAGE_WIDTH;
    if (!image || image->width() != w || image->height() != IMAGE_HEIGHT) {
        image = BitmapData::create(w, IMAGE_HEIGHT, true, 0);
        drawn = {};
    } else if (!drawn.isEmpty()) {
        image->fillRect(drawn, 0x00000000);
    }
    image->draw(canvas);
    // The blur spreads the shape by at most its box size; outside that the picture stays clear,
    // so blurring that region alone equals blurring the whole picture.
    const double margin = std::ceil(blur) + 2.0;
    const Rect b = canvas.graphics.bounds();
    const Rect region{std::floor(b.x) - margin, std::floor(b.y) - margin,
                      std::ceil(b.width) + 2.0 * margin + 1.0,
                      std::ceil(b.height) + 2.0 * margin + 1.0};
    drawn = region.intersection(image->rect());
    if (!drawn.isEmpty()) {
        image->applyBlur(drawn, blur, blur, 1);
    }
}

void LipRenderer::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) {
        return;
    }
    visible = true;
    buildLipShape(_lipCanvas->graphics, *pts, makeup::entryColor(entry));
    // A node's alpha stops at 1, but the lip gloss reaches 1.105 at the top intensity: the part
    // above 1 is carried by the layers inside, so the resulting alphas keep their proportions.
    const double alpha = std::max(0.0, makeup::entryIntensity(entry) * _look.alphaFactor *
                                           (_model.*_look.opacityOffset));
    const double carried = alpha > 1.0 ? alpha : 1.0;
    setAlpha(alpha / carried);
    _colorImage->setAlpha(_look.colorImageAlpha * carried);
    renderCanvas(*_lipCanvas, _colorData, _colorDrawn, BLUR_AMOUNT);
    _colorImage->setBitmapData(_colorData);
    if (_look.highlights) {
        _highlightAlpha = std::min(1.0, HIGHLIGHT_ALPHA * carried);
        buildHighlights(_highlightCanvas->graphics, *pts, _highlightAlpha);
        renderCanvas(*_highlightCanvas, _highlightData, _highlightDrawn, BLUR_AMOUNT / 2.0);
        _highlightImage->setBitmapData(_highlightData);
    }
}

} // namespace veluna
