#include "platform/display/BitmapData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cairo.h>

#include "platform/display/CairoOperator.h"
#include "platform/display/PixelOps.h"
#include "platform/display/Renderer.h"
#include "platform/display/Resample.h"

namespace veluna {

namespace {

struct IntRect {
    int x0, y0, x1, y1; // half-open
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Floors both edges and clamps them to the picture: x 1.5 with width 2 spans floor(1.5) = 1 to
// floor(3.5) = 3, so columns 1 and 2. Clamping happens while the value is still a double, because
// converting an out-of-range or non-finite double to int is undefined. A negative width gives an
// empty result.
IntRect clipRect(const Rect& r, int w, int h) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height))
        return {0, 0, 0, 0};
    auto cx = [](double v, int hi) { return int(std::clamp(std::floor(v), 0.0, double(hi))); };
    return {cx(r.x, w), cx(r.y, h), cx(r.x + r.width, w), cx(r.y + r.height, h)};
}

// The tolerance absorbs rounding left by matrix arithmetic.
bool nearInteger(double v) { return std::abs(v - std::round(v)) < 1e-6; }

} // namespace

BitmapData::BitmapData(int width, int height, Transparency transparency, uint32_t fillColor)
    : _transparent(transparency == Transparency::Transparent) {
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE ||
        int64_t(width) * height > MAX_PIXELS)
        return;
    _width = width;
    _height = height;
    if (!_transparent) fillColor |= 0xFF000000;
    _pixels.assign(size_t(width) * height, pixel::premultiply(fillColor));
}

uint32_t BitmapData::getPixel(int x, int y) const { return getPixel32(x, y) & 0xFFFFFF; }

uint32_t BitmapData::getPixel32(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height) return 0;
    return pixel::unpremultiply(_pixels[size_t(y) * _width + x]);
}

void BitmapData::setPixel(int x, int y, uint32_t rgb) { setPixel32(x, y, 0xFF000000 | rgb); }

void BitmapData::setPixel32(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= _width || y >= _height) return;
    // Alpha is raised before premultiplying, otherwise the colour would be scaled down by the old
    // alpha: 0x00FF0000 must end up as full red.
    if (!_transparent) argb |= 0xFF000000;
    _pixels[size_t(y) * _width + x] = pixel::premultiply(argb);
    ++_version;
}

void BitmapData::fillRect(const Rect& r, uint32_t argb) {
    IntRect c = clipRect(r, _width, _height);
    // Leaving before the version changes keeps caches valid when nothing was painted.
    if (c.empty()) return;
    if (!_transparent) argb |= 0xFF000000;
    uint32_t p = pixel::premultiply(argb);
    for (int y = c.y0; y < c.y1; ++y)
        std::fill(_pixels.begin() + size_t(y) * _width + c.x0,
                  _pixels.begin() + size_t(y) * _width + c.x1, p);
    ++_version;
}

// Clips the source rectangle first, then the destination, and carries each cut over to the other
// side so that pixels keep their relative position. Replacement between different pictures can
// copy rows directly; merging, self-copies and translucent pixels going into an opaque picture
// take the buffered route.
void BitmapData::copyPixels(const BitmapData& source, const Rect& sourceRect,
                            const Point& destPoint, bool mergeAlpha) {
    if (empty() || source.empty()) return;
    IntRect s = clipRect(sourceRect, source._width, source._height);
    if (s.empty() || !std::isfinite(destPoint.x) || !std::isfinite(destPoint.y)) return;
    // The destination moves with the part of the source rectangle that survived clipping.
    double dx0 = std::floor(destPoint.x) + (s.x0 - std::floor(sourceRect.x));
    double dy0 = std::floor(destPoint.y) + (s.y0 - std::floor(sourceRect.y));
    IntRect d = clipRect({dx0, dy0, double(s.x1 - s.x0), double(s.y1 - s.y0)}, _width, _height);
    if (d.empty()) return;
    // Whatever the destination clip cut off is skipped in the source as well: columns 0 to 8 sent
    // to x -3 leave d.x0 = 0, so sx = 0 + (0 + 3) = 3. The casts fit because a non-empty `d` means
    // dx0 and dy0 lie close to the picture.
    int sx = s.x0 + (d.x0 - int(dx0)), sy = s.y0 + (d.y0 - int(dy0));
    int w = d.x1 - d.x0, h = d.y1 - d.y0;
    // An opaque source replacing pixels keeps an opaque picture opaque: plain row copies.
    if (!mergeAlpha && &source != this && (_transparent || !source._transparent)) {
        for (int y = 0; y < h; ++y)
            std::memcpy(&_pixels[size_t(d.y0 + y) * _width + d.x0],
                        &source._pixels[size_t(sy + y) * source._width + sx], size_t(w) * 4);
        ++_version;
        return;
    }
    // Copy through a buffer so that overlapping copies within one picture stay correct.
    std::vector<uint32_t> rows(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&rows[size_t(y) * w], &source._pixels[size_t(sy + y) * source._width + sx],
                    size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        uint32_t* dst = &_pixels[size_t(d.y0 + y) * _width + d.x0];
        const uint32_t* src = &rows[size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            uint32_t sp = src[x];
            // An opaque source pixel hides the destination completely, so it needs no arithmetic
            // even when merging.
            if (!mergeAlpha || (sp >> 24) == 255) {
                dst[x] = sp;
                continue;
            }
            // Premultiplied source-over, channel by channel: out = source + destination * (255 -
            // source alpha) / 255, rounded by the 127. Half red 0x80800000 over blue 0xFF0000FF
            // has ia = 127 and gives 0xFF80007F. The cap at 255 stops a channel from carrying into
            // its neighbour.
            uint32_t ia = 255 - (sp >> 24), dp = dst[x], out = 0;
            for (int shift = 0; shift <= 24; shift += 8) {
                uint32_t v = ((sp >> shift) & 0xFF) + (((dp >> shift) & 0xFF) * ia + 127) / 255;
                out |= std::min<uint32_t>(v, 255) << shift;
            }
            dst[x] = out;
        }
    }
    // Replacing with translucent pixels can leave alpha below 255 here.
    if (!_transparent) forceOpaque();
    ++_version;
}

void BitmapData::draw(const Node& source, const Matrix& m, const ColorTransform* ct, BlendMode mode,
                      const Rect* clip, bool smoothing) {
    if (empty()) return;
    Renderer::draw(source, *this, m, ct, mode, clip, smoothing);
    if (!_transparent) forceOpaque();
    ++_version;
}

void BitmapData::draw(const BitmapData& source, const Matrix& m, const ColorTransform* ct,
                      BlendMode mode, const Rect* clip, bool smoothing) {
    if (empty() || source.empty()) return;
    // A colour transform works on a copy, so the source (possibly this picture) is untouched.
    std::shared_ptr<BitmapData> copy;
    const BitmapData* src = &source;
    // Drawing a picture onto itself also needs the copy, since Cairo would otherwise read pixels
    // it is overwriting. `copy` owns those pixels until after the surfaces are destroyed.
    if ((ct && !ct->isIdentity()) || &source == this) {
        copy = source.clone();
        if (ct)
            pixel::colorTransform(copy->data(), copy->width(), copy->height(), copy->width(), *ct);
        src = copy.get();
    }
    cairo_surface_t* dst =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(_pixels.data()),
                                            CAIRO_FORMAT_ARGB32, _width, _height, stride());
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(src->data())), CAIRO_FORMAT_ARGB32,
        src->width(), src->height(), src->stride());
    cairo_t* cr = cairo_create(dst);
    // The clip is set before the transform, so it stays in this picture's pixels rather than being
    // scaled or turned with the source.
    if (clip) {
        cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
        cairo_clip(cr);
    }
    // Cairo's field order is xx, yx, xy, yy, x0, y0, so x' = a*x + c*y + tx and y' = b*x + d*y +
    // ty.
    cairo_matrix_t cm = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    // A matrix that cannot be inverted would put the Cairo context into an error state; it
    // flattens the picture to nothing, so drawing is skipped.
    if (std::abs(m.determinant()) > 1e-12) {
        cairo_transform(cr, &cm);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        // Padding repeats the border pixels, so bilinear sampling at the edge does not mix in
        // transparency. The rectangle filled below keeps the padding from spreading past the
        // picture.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_set_operator(cr, cairoOperator(mode));
        cairo_rectangle(cr, 0, 0, src->width(), src->height());
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // The surfaces only borrow the pixel memory, so destroying them leaves the storage with its
    // owners.
    cairo_surface_destroy(dst);
    if (!_transparent) forceOpaque();
    ++_version;
}

// Tries the direct resampler for smoothed quarter turns and otherwise falls back to
// drawFrameReference. The stride must be a multiple of 4 because the resampler receives it in
// pixels.
void BitmapData::drawFrame(const uint8_t* argb32, int w, int h, int strideBytes, const Matrix& m,
                           bool smoothing) {
    if (empty() || !argb32 || w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE ||
        strideBytes < w * 4 || strideBytes % 4 != 0)
        return;
    if (smoothing && pixel::isQuarterTurn(m)) {
        // Fast path: one resample into the clipped box of the frame's area.
        const Matrix q = pixel::snapQuarterTurn(m);
        const Rect outRect = q.transformRect({0, 0, double(w), double(h)});
        // The small tolerance keeps rounding from losing a row or column: an edge at 10.0000001
        // stays 10 instead of becoming 11.
        const double x0 = std::max(0.0, std::ceil(outRect.x - 1e-6));
        const double y0 = std::max(0.0, std::ceil(outRect.y - 1e-6));
        const double x1 = std::min(double(_width), std::floor(outRect.right() + 1e-6));
        const double y1 = std::min(double(_height), std::floor(outRect.bottom() + 1e-6));
        const bool aligned = nearInteger(outRect.x) && nearInteger(outRect.y) &&
                             nearInteger(outRect.right()) && nearInteger(outRect.bottom());
        // Edges that cut through pixels need partial coverage, which the Cairo path provides, so
        // unaligned frames fall through to it.
        if (aligned) {
            if (x1 > x0 && y1 > y0) {
                // Kept between calls, one per thread, so successive frames can reuse it and
                // threads do not share it.
                static thread_local pixel::ResampleScratch scratch;
                pixel::resampleQuarterTurn(reinterpret_cast<const uint32_t*>(argb32), w, h,
                                           strideBytes / 4, q, _pixels.data(), _width, int(x0),
                                           int(y0), int(x1), int(y1), scratch);
                // Camera pixels carry no alpha.
                for (int y = int(y0); y < int(y1); ++y) {
                    uint32_t* row = &_pixels[size_t(y) * _width];
                    for (int x = int(x0); x < int(x1); ++x) row[x] |= 0xFF000000;
                }
            }
            ++_version;
            return;
        }
    }
    drawFrameReference(argb32, w, h, strideBytes, m, smoothing);
}

void BitmapData::drawFrameReference(const uint8_t* argb32, int w, int h, int strideBytes,
                                    const Matrix& m, bool smoothing) {
    if (empty() || !argb32 || w <= 0 || h <= 0 || strideBytes < w * 4 || strideBytes % 4 != 0)
        return;
    cairo_surface_t* dst =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(_pixels.data()),
                                            CAIRO_FORMAT_ARGB32, _width, _height, stride());
    // RGB24 makes Cairo ignore the top byte of each word, so whatever the frame holds there has no
    // effect. The const_cast only satisfies the signature; this surface is used purely as a
    // source.
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(argb32),
                                                             CAIRO_FORMAT_RGB24, w, h, strideBytes);
    cairo_t* cr = cairo_create(dst);
    if (std::abs(m.determinant()) > 1e-12) {
        cairo_matrix_t cm = {m.a, m.b, m.c, m.d, m.tx, m.ty};
        cairo_transform(cr, &cm);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    cairo_surface_destroy(dst);
    if (!_transparent) forceOpaque();
    ++_version;
}

void BitmapData::applyBlur(double blurX, double blurY, int quality) {
    applyBlur(rect(), blurX, blurY, quality);
}

void BitmapData::applyBlur(const Rect& r, double blurX, double blurY, int quality) {
    IntRect c = clipRect(r, _width, _height);
    if (c.empty()) return;
    // The helper works in place: it gets the first pixel of the clipped area, that area's size,
    // and the full picture width as the step between rows. The other filters below pass their
    // areas the same way.
    pixel::boxBlur(&_pixels[size_t(c.y0) * _width + c.x0], c.x1 - c.x0, c.y1 - c.y0, _width, blurX,
                   blurY, quality);
    if (!_transparent) forceOpaque();
    ++_version;
}

void BitmapData::colorTransform(const Rect& r, const ColorTransform& ct) {
    IntRect c = clipRect(r, _width, _height);
    if (c.empty()) return;
    pixel::colorTransform(&_pixels[size_t(c.y0) * _width + c.x0], c.x1 - c.x0, c.y1 - c.y0, _width,
                          ct);
    if (!_transparent) forceOpaque();
    ++_version;
}

void BitmapData::applyColorMatrix(const ColorMatrix& m) { applyColorMatrix(rect(), m); }

void BitmapData::applyColorMatrix(const Rect& r, const ColorMatrix& m) {
    IntRect c = clipRect(r, _width, _height);
    if (c.empty()) return;
    pixel::colorMatrix(&_pixels[size_t(c.y0) * _width + c.x0], c.x1 - c.x0, c.y1 - c.y0, _width, m);
    if (!_transparent) forceOpaque();
    ++_version;
}

std::shared_ptr<BitmapData> BitmapData::clone() const {
    auto c = std::make_shared<BitmapData>(
        0, 0, _transparent ? Transparency::Transparent : Transparency::Opaque);
    c->_width = _width;
    c->_height = _height;
    c->_pixels = _pixels;
    return c;
}

std::shared_ptr<const BitmapData> BitmapData::colorTransformed(const ColorTransform& ct) const {
    // Both the version and the transform must match. The result is shared with callers, and a
    // later recomputation makes a new picture rather than altering the one they hold.
    if (_transformed && _transformedVersion == _version && _transformedCt == ct)
        return _transformed;
    auto c = clone();
    pixel::colorTransform(c->data(), c->width(), c->height(), c->width(), ct);
    _transformed = c;
    _transformedVersion = _version;
    _transformedCt = ct;
    return _transformed;
}

void BitmapData::dispose() {
    _width = _height = 0;
    // Swapping with an empty vector releases the memory, whereas clear() would keep the capacity.
    std::vector<uint32_t>().swap(_pixels);
    ++_version;
}

uint32_t BitmapData::averageColor(const Rect& r) const {
    IntRect c = clipRect(r, _width, _height);
    if (c.empty()) return 0;
    // The sums need 64 bits: a picture of 8192 x 8192 pixels can reach about 17 billion per
    // channel. Each pixel weighs the same whatever its alpha.
    uint64_t sr = 0, sg = 0, sb = 0, n = 0;
    for (int y = c.y0; y < c.y1; ++y)
        for (int x = c.x0; x < c.x1; ++x) {
            uint32_t p = pixel::unpremultiply(_pixels[size_t(y) * _width + x]);
            sr += (p >> 16) & 0xFF;
            sg += (p >> 8) & 0xFF;
            sb += p & 0xFF;
            ++n;
        }
    // Adding n / 2 rounds to the nearest value: 10 and 13 give (23 + 1) / 2 = 12.
    return uint32_t(((sr + n / 2) / n) << 16 | ((sg + n / 2) / n) << 8 | ((sb + n / 2) / n));
}

namespace {

// Whether any pixel of [p, p + n) has a non-zero alpha; eight pixels are tested at a time.
bool anyShown(const uint32_t* p, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint32_t o =
            p[i] | p[i + 1] | p[i + 2] | p[i + 3] | p[i + 4] | p[i + 5] | p[i + 6] | p[i + 7];
        if (o >> 24) return true;
    }
    for (; i < n; ++i)
        if (p[i] >> 24) return true;
    return false;
}

} // namespace

void BitmapData::setClearOutside(const Rect& r) {
    _clearOutside = r;
    _clearOutsideVersion = _version;
}

Rect BitmapData::contentBounds() const {
    if (_boundsVersion == _version) return _bounds;
    int x0 = _width, y0 = _height, x1 = 0, y1 = 0;
    if (!_transparent) {
        x0 = y0 = 0;
        x1 = _width;
        y1 = _height;
    } else {
        // The region looked in: the whole picture, or the part outside which it is known clear.
        int rx0 = 0, ry0 = 0, rx1 = _width, ry1 = _height;
        if (_clearOutsideVersion == _version) {
            const Rect& c = _clearOutside;
            auto clampTo = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
            rx0 = clampTo(std::floor(c.x), _width);
            ry0 = clampTo(std::floor(c.y), _height);
            rx1 = std::max(rx0, clampTo(std::ceil(c.right()), _width));
            ry1 = std::max(ry0, clampTo(std::ceil(c.bottom()), _height));
        }
        const int rw = rx1 - rx0;
        auto row = [this, rx0](int y) { return &_pixels[size_t(y) * _width + size_t(rx0)]; };
        // The first and last rows that show anything, then between them only the margins
        // outside the columns found so far: a row's inside cannot widen the box.
        int top = ry0;
        while (top < ry1 && !anyShown(row(top), rw)) ++top;
        if (top < ry1) {
            int bottom = ry1 - 1;
            while (bottom > top && !anyShown(row(bottom), rw)) --bottom;
            y0 = top;
            y1 = bottom + 1;
            int lo = rw, hi = 0; // columns from rx0
            for (int y = top; y <= bottom; ++y) {
                const uint32_t* r = row(y);
                if (anyShown(r, lo)) {
                    int first = 0;
                    while ((r[first] >> 24) == 0) ++first;
                    lo = first;
                }
                if (anyShown(r + hi, rw - hi)) {
                    int last = rw - 1;
                    while ((r[last] >> 24) == 0) --last;
                    hi = last + 1;
                }
            }
            x0 = rx0 + lo;
            x1 = rx0 + hi;
        }
    }
    _bounds = x1 > x0 && y1 > y0 ? Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)}
                                 : Rect{};
    _boundsVersion = _version;
    return _bounds;
}

// Visits the whole picture, not just the changed area, and leaves the version to its callers. For
// example 0x80800000, half-transparent red, becomes 0xFFFF0000.
void BitmapData::forceOpaque() {
    for (uint32_t& p : _pixels) {
        uint32_t a = p >> 24;
        if (a == 255) continue;
        // Unpremultiply so that colour stays what was drawn, then make it opaque.
        p = pixel::unpremultiply(p) | 0xFF000000;
    }
}

} // namespace veluna
