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
    _colorImage = make<Bitmap>(BitmapData::create(1, 1, Transparency::Transparent, 0), true);
    _colorImage->name = "colorImage";
    _colorImage->setAlpha(look.colorImageAlpha);
    addChild(_colorImage);
    _lipCanvas = make<Shape>();
    if (look.highlights) {
        _highlightImage =
            make<Bitmap>(BitmapData::create(1, 1, Transparency::Transparent, 0), true);
        _highlightImage->name = "highlightImage";
        addChild(_highlightImage);
        _highlightCanvas = make<Shape>();
    }
    _trueImage = make<Bitmap>(BitmapData::create(1, 1, Transparency::Transparent, 0), true);
    _trueImage->name = "trueColorImage";
    _trueImage->visible = false;
    addChild(_trueImage);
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
    for (int i : {INNER_UPPER_LEFT, INNER_UPPER_CENTRE, INNER_UPPER_RIGHT}) lineTo(g, q(p[i]));
    lineTo(g, r);
    for (int i : {INNER_LOWER_RIGHT, INNER_LOWER_CENTRE, INNER_LOWER_LEFT}) lineTo(g, q(p[i]));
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
        image = BitmapData::create(w, IMAGE_HEIGHT, Transparency::Transparent, 0);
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
    if (!drawn.isEmpty()) image->applyBlur(drawn, blur, blur, 1);
    // The renderer looks for the picture's content inside this region only.
    image->setClearOutside(drawn);
}

void LipRenderer::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) return;
    visible = true;
    if (_model.makeupRendering == Model::MakeupRendering::TrueColour) drawTrueColor(*pts, entry);
    else drawClassic(*pts, entry);
}

void LipRenderer::drawClassic(const std::vector<Point>& pts, const Value& entry) {
    _trueImage->visible = false;
    _colorImage->visible = true;
    buildLipShape(_lipCanvas->graphics, pts, makeup::entryColor(entry));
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
        _highlightImage->visible = true;
        _highlightAlpha = std::min(1.0, HIGHLIGHT_ALPHA * carried);
        buildHighlights(_highlightCanvas->graphics, pts, _highlightAlpha);
        renderCanvas(*_highlightCanvas, _highlightData, _highlightDrawn, BLUR_AMOUNT / 2.0);
        _highlightImage->setBitmapData(_highlightData);
    }
}

void LipRenderer::sampleCamera() {
    const BitmapData& pic = *_model.cameraPicture;
    const Matrix& m = _model.faceToCamera;
    const int w = _mask.width, h = _mask.height;
    const int pw = pic.width(), ph = pic.height();
    _source.resize(size_t(w) * size_t(h));
    const uint32_t* px = pic.data();
    // Bilinear at pixel centres, the picture's edge pixels extended.
    for (int y = 0; y < h; ++y) {
        const Point start = m.transformPoint({_mask.x + 0.5, _mask.y + y + 0.5});
        double u = start.x - 0.5, v = start.y - 0.5;
        uint32_t* out = _source.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, u += m.a, v += m.b) {
            const double fu = std::floor(u), fv = std::floor(v);
            const int x0 = std::clamp(int(fu), 0, pw - 1), x1 = std::clamp(int(fu) + 1, 0, pw - 1);
            const int y0 = std::clamp(int(fv), 0, ph - 1), y1 = std::clamp(int(fv) + 1, 0, ph - 1);
            const uint32_t fx = uint32_t(std::clamp(u - fu, 0.0, 1.0) * 256.0);
            const uint32_t fy = uint32_t(std::clamp(v - fv, 0.0, 1.0) * 256.0);
            const uint32_t p00 = px[size_t(y0) * size_t(pw) + size_t(x0)];
            const uint32_t p01 = px[size_t(y0) * size_t(pw) + size_t(x1)];
            const uint32_t p10 = px[size_t(y1) * size_t(pw) + size_t(x0)];
            const uint32_t p11 = px[size_t(y1) * size_t(pw) + size_t(x1)];
            uint32_t c = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t top =
                    ((p00 >> shift) & 0xFF) * (256 - fx) + ((p01 >> shift) & 0xFF) * fx;
                const uint32_t bottom =
                    ((p10 >> shift) & 0xFF) * (256 - fx) + ((p11 >> shift) & 0xFF) * fx;
                c |= ((top * (256 - fy) + bottom * fy + 32768) >> 16) << shift;
            }
            out[x] = c;
        }
    }
}

void LipRenderer::drawTrueColor(const std::vector<Point>& pts, const Value& entry) {
    _colorImage->visible = false;
    if (_highlightImage) _highlightImage->visible = false;
    setAlpha(1.0);
    const BitmapData* pic = _model.cameraPicture.get();
    const double det = _model.faceToCamera.determinant();
    const bool camera = pic && !pic->empty() && std::isfinite(det) && std::abs(det) > 1e-12;
    makeup::buildLipMask(pts, makeup::LIP_MASK_MAX_SIDE * 2, makeup::LIP_MASK_MAX_SIDE * 2, _mask);
    if (_mask.empty()) {
        _trueImage->visible = false;
        return;
    }
    const int w = _mask.width, h = _mask.height;
    if (!_trueData || _trueData->width() < w || _trueData->height() < h) {
        // Room to spare, so that a face moving closer does not reallocate every frame.
        constexpr int STEP = 32;
        _trueData = BitmapData::create((w + STEP - 1) / STEP * STEP, (h + STEP - 1) / STEP * STEP,
                                       Transparency::Transparent, 0);
        _trueWidth = _trueHeight = 0;
    }
    const int stride = _trueData->width();
    uint32_t* out = _trueData->data();
    // What the last draw wrote beyond this box is cleared.
    for (int y = 0; y < _trueHeight; ++y) {
        uint32_t* row = out + size_t(y) * size_t(stride);
        if (y >= h) std::fill_n(row, _trueWidth, 0u);
        else if (_trueWidth > w) std::fill_n(row + w, _trueWidth - w, 0u);
    }
    _trueWidth = w;
    _trueHeight = h;
    const std::string type =
        entry[Model::MAKEUP_FINISH].isText() ? entry[Model::MAKEUP_FINISH].toText() : "";
    const makeup::LipFinish finish = makeup::lipFinish(type, _look.area);
    const double opacity = std::clamp(
        finish.opacity * makeup::entryIntensity(entry) * (_model.*_look.opacityOffset), 0.0, 2.0);
    const uint32_t shade = makeup::entryColor(entry);
    if (camera) {
        sampleCamera();
        _recolour.apply(_mask, _source.data(), w, shade, finish, opacity, out, stride);
    } else {
        makeup::LipRecolour::flat(_mask, shade, std::min(opacity, 1.0), out, stride);
    }
    _trueData->setClearOutside(Rect{0, 0, double(w), double(h)});
    _trueImage->setBitmapData(_trueData);
    _trueImage->setMatrix(Matrix::scaling(1.0 / SCALE_FACTOR, 1.0 / SCALE_FACTOR)
                              .then(Matrix::translation(double(_mask.x) / SCALE_FACTOR,
                                                        double(_mask.y) / SCALE_FACTOR)));
    _trueImage->visible = true;
}

} // namespace veluna
