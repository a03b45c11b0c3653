#include "app/makeup/LipRenderer.h"

#include <algorithm>
#include <cmath>

#include "app/makeup/MakeupMath.h"
#include "app/model/Model.h"

namespace veluna {

namespace {

// Canvas coordinates: face space divided by the scale factor.
Point q(const Point& p) {
    return {p.x / LipRenderer::SCALE_FACTOR, p.y / LipRenderer::SCALE_FACTOR};
}

void moveTo(Graphics& g, const Point& p) {
    g.moveTo(p.x, p.y);
}
void lineTo(Graphics& g, const Point& p) {
    g.lineTo(p.x, p.y);
}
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
    const Point l = q((p[48] * 7.0 + p[3]) * (1.0 / 8.0));
    const Point r = q((p[54] * 7.0 + p[11]) * (1.0 / 8.0));
    const Point cl = q((p[50] * 6.0 + p[40]) * (1.0 / 7.0));
    const Point cr = q((p[52] * 6.0 + p[42]) * (1.0 / 7.0));
    g.clear();
    g.beginFill(rgb, 1.0);
    // Outer lip line.
    moveTo(g, l);
    curveTo(g, cl, q(p[50]));
    lineTo(g, q(p[51]));
    lineTo(g, q(p[52]));
    curveTo(g, cr, r);
    curveTo(g, q(p[55]), q(p[57]));
    curveTo(g, q(p[59]), l);
    // Mouth opening: along the upper lip's lower edge to the right corner, back along the lower
    // lip's upper edge; the fill closes it to the left corner. Even-odd leaves it uncoloured.
    moveTo(g, l);
    for (int i : {65, 64, 63}) {
        lineTo(g, q(p[i]));
    }
    lineTo(g, r);
    for (int i : {62, 61, 60}) {
        lineTo(g, q(p[i]));
    }
    g.endFill();
}

void LipRenderer::buildHighlights(Graphics& g, const std::vector<Point>& p, double fillAlpha) {
    using makeup::midpoint;
    g.clear();
    // Lower lip.
    g.beginFill(HIGHLIGHT_COLOR, fillAlpha);
    const Point m1 = q(midpoint(p[58], p[48]));
    moveTo(g, m1);
    curveTo(g, q(p[57]), q(midpoint(p[56], p[54])));
    curveTo(g, q(midpoint(p[57], p[64])), m1);
    g.endFill();
    // Upper lip.
    g.beginFill(HIGHLIGHT_COLOR, fillAlpha);
    const Point n1 = q(midpoint(p[50], p[65]));
    moveTo(g, n1);
    curveTo(g, q(p[51]), q(midpoint(p[52], p[63])));
    curveTo(g, q(midpoint(p[51], p[64])), n1);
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
