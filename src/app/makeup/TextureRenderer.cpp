#include "app/makeup/TextureRenderer.h"

#include <algorithm>
#include <cmath>

#include "app/makeup/DesignFace.h"
#include "app/model/Model.h"
#include "platform/display/Sprite.h"

namespace veluna {

std::string TextureRenderer::texturePath(const Model& model, const std::string& file) {
    return "configs/" + model.project + "/makeups/" + file;
}

TextureRenderer::TextureRenderer(Model& model, const std::string& file, int holders)
    : MakeupRenderer(model), _holders(std::clamp(holders, 0, MAX_HOLDERS)), _file(file) {
    for (int i = 0; i < _holders; ++i) {
        auto layer = make<Sprite>();
        layer->name = i == 0 ? "leftHolder" : "rightHolder";
        addChild(layer);
    }
    if (_holders == 1) children()[0]->name = "holder";
    for (int i = 0; i < _holders; ++i) {
        auto image = make<Bitmap>(BitmapData::create(1, 1, Transparency::Transparent, 0), true);
        image->name = "screenImage" + std::to_string(i);
        image->resampledDirectly = true;
        image->visible = false;
        addChild(image);
        _screen[i].image = image;
    }
}

void TextureRenderer::loadTexture() {
    // The loader is never put on display: the holders show the picture it delivers.
    _loaded.reset();
    _loader = make<Loader>();
    _loaded = _loader->on(Loader::COMPLETE, [this] { setTexture(_loader->bitmapData()); });
    _loader->load(texturePath(_model, _file));
}

void TextureRenderer::setTexture(std::shared_ptr<BitmapData> texture) {
    _texture = std::move(texture);
    _tinted.reset();
    _alpha = {};
    _tintValid = false;
    for (int i = 0; i < _holders; ++i) children()[i]->removeAllChildren();
    showHolders(true);
    if (_texture && !_texture->empty()) {
        _tinted = _texture->clone();
        _alpha = makeup::AlphaPicture(*_texture);
        fillHolders(_tinted);
        tint(_tintColor);
    }
    for (MeshLayer& m : _mesh) {
        m.from.clear(); // built again for the new picture
        m.drawnTo.clear();
    }
    _designPlaces.clear();
}

std::vector<makeup::LayerPlacement> TextureRenderer::layoutFor(const std::vector<Point>&) const {
    return {};
}

std::vector<std::vector<Point>> TextureRenderer::keepOut(const std::vector<Point>&) const {
    return {};
}

std::vector<makeup::SoftBand> TextureRenderer::keepOutBands(const std::vector<Point>&) const {
    return {};
}

void TextureRenderer::placeHolder(int index, const makeup::LayerPlacement& p) {
    makeup::applyPlacement(*children()[index], p);
}

void TextureRenderer::show(std::span<const makeup::LayerPlacement> places, uint32_t rgb,
                           double alpha) {
    visible = true;
    for (size_t i = 0; i < places.size(); ++i) placeHolder(static_cast<int>(i), places[i]);
    tint(rgb);
    setAlpha(alpha);
    if (_model.makeupRendering == Model::MakeupRendering::TrueColour && drawMeshImages()) return;
    drawScreenImages();
}

namespace {

// Whether the triangle a, b, c of `picture`'s pixels (with a pixel around its box) holds any of
// the picture's pixels that are not clear.
bool holdsPicture(const makeup::AlphaPicture& picture, const Point& a, const Point& b,
                  const Point& c) {
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))) - 1);
    const int x1 = std::min(picture.width(), int(std::ceil(std::max({a.x, b.x, c.x}))) + 1);
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))) - 1);
    const int y1 = std::min(picture.height(), int(std::ceil(std::max({a.y, b.y, c.y}))) + 1);
    for (int y = y0; y < y1; ++y)
        if (picture.first(y) < std::min(x1, picture.end(y)) && picture.end(y) > x0) return true;
    return false;
}

// Whether every point of `to` lies less than `limit` from the same point of `from` (along each
// axis).
bool movedLess(const std::vector<Point>& from, const std::vector<Point>& to, double limit) {
    if (from.size() != to.size()) return false;
    for (size_t i = 0; i < from.size(); ++i)
        if (!(std::abs(to[i].x - from[i].x) < limit && std::abs(to[i].y - from[i].y) < limit))
            return false;
    return true;
}

} // namespace

bool TextureRenderer::drawMeshImages() {
    const std::vector<Point>* pts = landmarks();
    if (!pts || !_tinted || _tinted->empty() || _alpha.empty()) return false;
    if (_designPlaces.empty()) _designPlaces = layoutFor(makeup::designFace());
    if (_designPlaces.size() < size_t(_holders)) return false;
    // The part of face space the screen shows (with a margin for the smoothed edge).
    Rect visible{0, 0, 4096, 4096};
    const Matrix toScreen = concatenatedMatrix();
    const double det = toScreen.determinant();
    // The size of a screen pixel in face space.
    const double pixelSize =
        std::isfinite(det) && std::abs(det) > 1e-12 ? 1.0 / std::sqrt(std::abs(det)) : 1.0;
    if (std::isfinite(det) && std::abs(det) > 1e-12 && !_model.screenRect.isEmpty()) {
        const Rect r = toScreen.inverted().transformRect(_model.screenRect);
        visible = Rect{std::floor(r.x) - 2, std::floor(r.y) - 2, std::ceil(r.width) + 4,
                       std::ceil(r.height) + 4}
                      .intersection(visible);
    }
    const std::vector<std::vector<Point>> outlines = keepOut(*pts);
    const std::vector<makeup::SoftBand> bands = keepOutBands(*pts);
    makeup::AlphaColors colors = _colors;
    if (const double gain = trueColorStrength(); gain != 1.0)
        for (size_t a = 0; a < colors.size(); ++a)
            colors[a] = _colors[size_t(std::min(255L, std::lround(double(a) * gain)))];
    const double tw = _alpha.width(), th = _alpha.height();
    // The texture's frame, a little outside it so that every texture pixel lies in the mesh.
    const std::array<Point, 8> frame{{{-4, -4},
                                      {tw / 2, -4},
                                      {tw + 4, -4},
                                      {tw + 4, th / 2},
                                      {tw + 4, th + 4},
                                      {tw / 2, th + 4},
                                      {-4, th + 4},
                                      {-4, th / 2}}};
    for (int i = 0; i < _holders; ++i) {
        const Node& holder = *children()[i];
        if (holder.numChildren() != 1) return false;
        const Matrix image = holder.getChildAt(0)->matrix();
        MeshLayer& m = _mesh[i];
        if (m.from.empty()) {
            const Matrix designM = image.then(makeup::layerMatrix(_designPlaces[size_t(i)]));
            if (std::abs(designM.determinant()) < 1e-12) return false;
            const Matrix back = designM.inverted();
            m.mirrored = designM.determinant() < 0;
            const std::vector<Point> design = makeup::designFace();
            for (size_t k = 0; k < LANDMARKS_NEEDED; ++k)
                m.from.push_back(back.transformPoint(design[k]));
            m.from.insert(m.from.end(), frame.begin(), frame.end());
            m.triangles = makeup::delaunay(m.from);
            // Only the triangles over some of the picture are drawn (with a pixel around them
            // for the bilinear filter): the rest of the target stays clear.
            std::erase_if(m.triangles, [&](const makeup::Triangle& t) {
                return !holdsPicture(_alpha, m.from[size_t(t[0])], m.from[size_t(t[1])],
                                     m.from[size_t(t[2])]);
            });
        }
        const Matrix tracked = image.then(holder.matrix());
        m.to.assign(pts->begin(), pts->begin() + LANDMARKS_NEEDED);
        for (const Point& f : frame) m.to.push_back(tracked.transformPoint(f));
        // The box of the triangles that hold some of the picture.
        double x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        for (const makeup::Triangle& t : m.triangles) {
            for (int k : t) {
                const Point& q = m.to[size_t(k)];
                if (x1 < x0) {
                    x0 = x1 = q.x;
                    y0 = y1 = q.y;
                }
                x0 = std::min(x0, q.x);
                x1 = std::max(x1, q.x);
                y0 = std::min(y0, q.y);
                y1 = std::max(y1, q.y);
            }
        }
        const Rect box =
            x1 < x0 ? Rect{}
                    : Rect{std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0) + 1,
                           std::ceil(y1) - std::floor(y0) + 1}
                          .intersection(visible);
        ScreenLayer& s = _screen[i];
        s.source = nullptr; // the screen image shows the warp: a later classic draw resamples
        s.image->keepsLightness = keepsLightness();
        if (box.isEmpty()) {
            children()[i]->visible = false;
            s.image->visible = false;
            continue;
        }
        // A face close to the camera is warped at a lower resolution: the textures are soft, and
        // the render enlarges the picture smoothly.
        const double scale = std::min(1.0, std::sqrt(MAX_MESH_PIXELS / (box.width * box.height)));
        const int w = std::min(int(std::ceil(box.width * scale)), BitmapData::MAX_SIDE);
        const int h = std::min(int(std::ceil(box.height * scale)), BitmapData::MAX_SIDE);
        const Matrix shown =
            Matrix::scaling(1.0 / scale, 1.0 / scale).then(Matrix::translation(box.x, box.y));
        if (m.pixels && m.drawnVersion == _tinted->version() && m.drawnVisible == visible &&
            movedLess(m.drawnTo, m.to, STILL_PIXELS * pixelSize)) {
            // The landmarks moved less than a fraction of a screen pixel since the last warp (a
            // still face, or the tracker's jitter): its picture stands where it was drawn.
            s.image->setBitmapData(m.pixels);
            s.image->setMatrix(m.shown);
            children()[i]->visible = false;
            s.image->visible = true;
            continue;
        }
        if (!m.pixels || m.pixels->width() < w || m.pixels->height() < h) {
            constexpr int STEP = 64;
            m.pixels =
                BitmapData::create(std::min((w + STEP - 1) / STEP * STEP, BitmapData::MAX_SIDE),
                                   std::min((h + STEP - 1) / STEP * STEP, BitmapData::MAX_SIDE),
                                   Transparency::Transparent, 0);
            m.width = m.height = 0;
        }
        // What the last warp wrote outside this box is cleared.
        uint32_t* px = m.pixels->data();
        const size_t stride = size_t(m.pixels->width());
        for (int y = 0; y < m.height; ++y)
            if (y >= h) std::fill_n(px + size_t(y) * stride, m.width, 0u);
            else if (m.width > w) std::fill_n(px + size_t(y) * stride + size_t(w), m.width - w, 0u);
        m.width = w;
        m.height = h;
        // Face space to the picture's pixels.
        auto toPicture = [&](const Point& q) {
            return Point{(q.x - box.x) * scale, (q.y - box.y) * scale};
        };
        m.picture.resize(m.to.size());
        std::transform(m.to.begin(), m.to.end(), m.picture.begin(), toPicture);
        makeup::warpMeshInto(_alpha, m.from, m.picture, m.triangles,
                             Rect{0, 0, double(w), double(h)}, colors, *m.pixels, m.mirrored);
        if (!outlines.empty()) {
            std::vector<std::vector<Point>> cut = outlines;
            for (std::vector<Point>& line : cut)
                std::transform(line.begin(), line.end(), line.begin(), toPicture);
            makeup::fillPolygons(cut, w, h, _keepOut);
            for (int y = 0; y < _keepOut.height; ++y) {
                const int ty = _keepOut.y + y;
                for (int x = 0; x < _keepOut.width; ++x) {
                    const int tx = _keepOut.x + x;
                    const float c = _keepOut.at(x, y);
                    if (c <= 0.0f) continue;
                    uint32_t& p = px[size_t(ty) * stride + size_t(tx)];
                    // 256ths of the pixel kept, rounded in whole numbers.
                    const auto cover = uint32_t(std::min(c, 1.0f) * 65536.0f);
                    const uint32_t keep = 256 - ((cover + 128) >> 8);
                    p = ((p >> 24) * keep >> 8) << 24 | (((p >> 16) & 0xFF) * keep >> 8) << 16 |
                        (((p >> 8) & 0xFF) * keep >> 8) << 8 | ((p & 0xFF) * keep >> 8);
                }
            }
        }
        if (!bands.empty()) {
            std::vector<makeup::SoftBand> cut = bands;
            for (makeup::SoftBand& band : cut) {
                std::transform(band.line.begin(), band.line.end(), band.line.begin(), toPicture);
                for (double& r : band.radius) r *= scale;
                band.feather *= scale;
            }
            makeup::clearBands(cut, *m.pixels, w, h);
        }
        m.pixels->setClearOutside(Rect{0, 0, double(w), double(h)});
        m.drawnTo = m.to;
        m.drawnVersion = _tinted->version();
        m.drawnVisible = visible;
        m.shown = shown;
        s.image->setBitmapData(m.pixels);
        s.image->setMatrix(shown);
        children()[i]->visible = false;
        s.image->visible = true;
    }
    return true;
}

void TextureRenderer::showHolders(bool holders) {
    for (int i = 0; i < _holders; ++i) {
        children()[i]->visible = holders;
        _screen[i].image->visible = !holders;
    }
}

namespace {

// Whether `to` is `from` moved by whole pixels alone, within what the arithmetic of the
// placements leaves (far below what a resample would show).
bool movedByWholePixels(const Matrix& from, const Matrix& to) {
    // A move of (3, -2) passes, while a move of 0.5 needs a new resample because the pixels would
    // blend differently.
    constexpr double SAME = 1e-9, WHOLE = 1e-6;
    const double dx = to.tx - from.tx, dy = to.ty - from.ty;
    return std::abs(to.a - from.a) < SAME && std::abs(to.b - from.b) < SAME &&
           std::abs(to.c - from.c) < SAME && std::abs(to.d - from.d) < SAME &&
           std::abs(dx - std::round(dx)) < WHOLE && std::abs(dy - std::round(dy)) < WHOLE;
}

} // namespace

void TextureRenderer::drawScreenImages() {
    showHolders(true);
    for (int i = 0; i < _holders; ++i) _screen[i].image->keepsLightness = false;
    if (!_tinted || _tinted->empty()) return;
    const Matrix toScreen = concatenatedMatrix();
    const double det = toScreen.determinant();
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return;
    const Matrix fromScreen = toScreen.inverted();
    for (int i = 0; i < _holders; ++i) {
        const Node& holder = *children()[i];
        if (holder.numChildren() != 1) continue;
        const Matrix place = holder.getChildAt(0)->matrix().then(holder.matrix()).then(toScreen);
        // A layer that is only scaled and moved takes the render's own fast way.
        if (place.b == 0.0 && place.c == 0.0) continue;
        const Rect box = makeup::warpBox(*_tinted, place);
        if (box.isEmpty() || box.width * box.height > MAX_SCREEN_PIXELS ||
            box.width > BitmapData::MAX_SIDE || box.height > BitmapData::MAX_SIDE)
            continue;
        ScreenLayer& s = _screen[i];
        children()[i]->visible = false;
        s.image->visible = true;
        if (s.pixels && s.sourceVersion == _tinted->version() && s.source == _tinted.get()) {
            if (s.place == place)
                continue; // the same picture at the same place: what the last draw made stands
            const Point shift{place.tx - s.place.tx, place.ty - s.place.ty};
            if (movedByWholePixels(s.place, place)) {
                // The same picture a whole number of pixels away: only its image moves.
                s.place = place;
                s.box.x += std::round(shift.x);
                s.box.y += std::round(shift.y);
                s.image->setMatrix(Matrix::translation(s.box.x, s.box.y).then(fromScreen));
                continue;
            }
        }
        s.place = place;
        s.box = box;
        s.source = _tinted.get();
        s.sourceVersion = _tinted->version();
        const int w = int(box.width), h = int(box.height);
        if (!s.pixels || s.pixels->width() < w || s.pixels->height() < h) {
            // Room to spare, so that a face moving closer does not reallocate every frame.
            constexpr int STEP = 64;
            const int pw = std::min((w + STEP - 1) / STEP * STEP, BitmapData::MAX_SIDE);
            const int ph = std::min((h + STEP - 1) / STEP * STEP, BitmapData::MAX_SIDE);
            s.pixels = BitmapData::create(pw, ph, Transparency::Transparent, 0);
            s.rows.first.assign(size_t(ph), 0);
            s.rows.end.assign(size_t(ph), 0);
            s.rows.known = true; // created clear
        }
        s.pixels->setClearOutside(
            makeup::warpAlphaInto(_alpha, place, box, _colors, *s.pixels, s.rows));
        s.image->setBitmapData(s.pixels);
        s.image->setMatrix(Matrix::translation(box.x, box.y).then(fromScreen));
    }
}

void TextureRenderer::tint(uint32_t rgb) {
    if (_tintValid && rgb == _tintColor) return;
    _tintColor = rgb;
    if (!_tinted) return;
    _tinted->copyPixels(*_texture, _texture->rect(), {0, 0});
    _tinted->colorTransform(_tinted->rect(), makeup::tintTransform(rgb));
    // The tinted word of every alpha, made the same way as the tinted picture's.
    BitmapData ramp(256, 1, Transparency::Transparent, 0);
    uint32_t* ramps = ramp.data();
    for (uint32_t a = 0; a < 256; ++a)
        ramps[a] = a << 24 | a << 16 | a << 8 | a; // white at alpha a, premultiplied
    ramp.colorTransform(ramp.rect(), makeup::tintTransform(rgb));
    std::copy_n(ramp.data(), 256, _colors.begin());
    _colors[0] = 0;
    _tintValid = true;
}

} // namespace veluna
