/*
 * Keeps a tinted copy of one texture and shows it in placed holders or, for turned holders, in
 * images resampled to the screen's pixels. setTexture makes the copy and has the subclass fill the
 * holders. After that, show places, tints, sets the alpha and resamples, in that order, because
 * the resample reads the placements and the colour table the earlier steps leave. The picture
 * version and placement stored with a screen layer decide whether its pixels can be used again.
 */
#include "app/makeup/TextureRenderer.h"

#include <algorithm>
#include <cmath>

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
    if (_holders == 1) {
        children()[0]->name = "holder";
    }
    // The images are added after the holders, so children()[i] stays holder i; the other methods
    // rely on that order.
    for (int i = 0; i < _holders; ++i) {
        auto image = make<Bitmap>(BitmapData::create(1, 1, true, 0), true);
        image->name = "screenImage" + std::to_string(i);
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
    // Makes the tint call below run even when the colour has not changed, since the new picture
    // has not been tinted yet.
    _tintValid = false;
    for (int i = 0; i < _holders; ++i) {
        children()[i]->removeAllChildren();
    }
    // Hides screen images made from the previous picture; the next draw decides again which ones
    // to show.
    showHolders(true);
    if (_texture && !_texture->empty()) {
        _tinted = _texture->clone();
        _alpha = makeup::AlphaPicture(*_texture);
        // The holders get the tinted copy, which tint rewrites in place, so a colour change does
        // not need them filled again.
        fillHolders(_tinted);
        tint(_tintColor);
    }
}

void TextureRenderer::placeHolder(int index, const makeup::LayerPlacement& p) {
    makeup::applyPlacement(*children()[index], p);
}

void TextureRenderer::show(std::span<const makeup::LayerPlacement> places, uint32_t rgb,
                           double alpha) {
    visible = true;
    // There must be no more places than holders, because the index goes straight into children(),
    // where the screen images follow.
    for (size_t i = 0; i < places.size(); ++i) {
        placeHolder(static_cast<int>(i), places[i]);
    }
    tint(rgb);
    setAlpha(alpha);
    drawScreenImages();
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
    // Each draw starts with the holders shown, so every early exit or skip below leaves the plain
    // holder on display.
    showHolders(true);
    if (!_tinted || _tinted->empty()) {
        return;
    }
    const Matrix toScreen = concatenatedMatrix();
    const double det = toScreen.determinant();
    // A renderer scaled to zero has no inverse, and fromScreen needs one.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) {
        return;
    }
    const Matrix fromScreen = toScreen.inverted();
    for (int i = 0; i < _holders; ++i) {
        const Node& holder = *children()[i];
        if (holder.numChildren() != 1) {
            continue;
        }
        // Goes from the image to its holder, then to the renderer, then through the layers above
        // to the screen.
        const Matrix place = holder.getChildAt(0)->matrix().then(holder.matrix()).then(toScreen);
        // A layer that is only scaled and moved takes the render's own fast way.
        if (place.b == 0.0 && place.c == 0.0) {
            continue;
        }
        const Rect box = makeup::warpBox(*_tinted, place);
        if (box.isEmpty() || box.width * box.height > MAX_SCREEN_PIXELS ||
            box.width > BitmapData::MAX_SIDE || box.height > BitmapData::MAX_SIDE) {
            continue;
        }
        ScreenLayer& s = _screen[i];
        children()[i]->visible = false;
        s.image->visible = true;
        // The address alone is not enough, since a new tint rewrites the same picture; the version
        // has to match too.
        if (s.pixels && s.sourceVersion == _tinted->version() && s.source == _tinted.get()) {
            if (s.place == place) {
                continue; // the same picture at the same place: what the last draw made stands
            }
            // Taken before s.place is overwritten below; with a shift of 3, a box at x = 40 moves
            // to 43.
            const Point shift{place.tx - s.place.tx, place.ty - s.place.ty};
            if (movedByWholePixels(s.place, place)) {
                // The same picture a whole number of pixels away: only its image moves.
                s.place = place;
                s.box.x += std::round(shift.x);
                s.box.y += std::round(shift.y);
                // fromScreen cancels the renderer and the layers above it, so the image lands on
                // whole screen pixels.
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
            // Rounds up to a multiple of 64: 130 becomes 192 and 128 stays 128. The cap still
            // leaves room, as wider boxes were skipped above.
            const int pw = std::min((w + STEP - 1) / STEP * STEP, BitmapData::MAX_SIDE);
            const int ph = std::min((h + STEP - 1) / STEP * STEP, BitmapData::MAX_SIDE);
            s.pixels = BitmapData::create(pw, ph, true, 0);
            // The row records must match the new picture's height and start empty, because nothing
            // has been written to it.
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
    if (_tintValid && rgb == _tintColor) {
        return;
    }
    _tintColor = rgb;
    // The colour is already remembered here, so setTexture can apply it when a picture arrives.
    if (!_tinted) {
        return;
    }
    _tinted->copyPixels(*_texture, _texture->rect(), {0, 0});
    _tinted->colorTransform(_tinted->rect(), makeup::tintTransform(rgb));
    // The tinted word of every alpha, made the same way as the tinted picture's.
    BitmapData ramp(256, 1, true, 0);
    uint32_t* ramps = ramp.data();
    for (uint32_t a = 0; a < 256; ++a) {
        // Alpha 128 gives 0x80808080, the four bytes being equal because white premultiplied by
        // its alpha is that alpha.
        ramps[a] = a << 24 | a << 16 | a << 8 | a; // white at alpha a, premultiplied
    }
    ramp.colorTransform(ramp.rect(), makeup::tintTransform(rgb));
    std::copy_n(ramp.data(), 256, _colors.begin());
    // Keeps fully transparent pixels at 0, whatever the transform made of that entry.
    _colors[0] = 0;
    _tintValid = true;
}

} // namespace veluna
