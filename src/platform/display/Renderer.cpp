#include "platform/display/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/display/Bitmap.h"
#include "platform/display/CairoOperator.h"
#include "platform/display/Graphics.h"
#include "platform/display/MovieClip.h"
#include "platform/display/PixelOps.h"
#include "platform/display/Resample.h"
#include "platform/display/Stage.h"
#include "platform/display/SvgDocument.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

namespace veluna {

namespace {

void setMatrix(cairo_t* cr, const Matrix& m) {
    cairo_matrix_t cm = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_set_matrix(cr, &cm);
}

bool invertible(const Matrix& m) {
    double det = m.determinant();
    return std::isfinite(det) && std::abs(det) > 1e-12;
}

// Wraps a BitmapData's storage as a Cairo surface (no copy). The picture must outlive it.
cairo_surface_t* wrap(const BitmapData& b) {
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(b.data())), CAIRO_FORMAT_ARGB32,
        b.width(), b.height(), b.stride());
}

void setColor(cairo_t* cr, uint32_t rgb, double alpha, const ColorTransform& ct) {
    uint32_t c = ct.apply(0xFF000000 | rgb);
    double a = alpha * ct.alphaMultiplier + ct.alphaOffset / 255.0;
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          (c & 0xFF) / 255.0, std::clamp(a, 0.0, 1.0));
}

double filterMargin(const std::vector<Filter>& filters) {
    double margin = 0;
    for (const Filter& f : filters)
        if (auto* b = std::get_if<BlurFilter>(&f))
            margin += std::ceil(std::max(b->blurX, b->blurY) / 2.0) * std::max(b->quality, 0);
    return std::min(margin, 512.0);
}

// A running hash of what a subtree draws, for cached pictures.
class Signature {
public:
    void add(uint64_t v) { _h ^= v + 0x9E3779B97F4A7C15ull + (_h << 6) + (_h >> 2); }
    void add(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        add(bits);
    }
    void add(const void* p) { add(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    void add(const std::string& text) { add(uint64_t(std::hash<std::string>{}(text))); }
    void add(const Matrix& m) {
        for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) add(v);
    }
    void add(const ColorTransform& ct) {
        for (double v :
             {ct.redMultiplier, ct.greenMultiplier, ct.blueMultiplier, ct.alphaMultiplier,
              ct.redOffset, ct.greenOffset, ct.blueOffset, ct.alphaOffset})
            add(v);
    }
    uint64_t value() const { return _h; }

private:
    uint64_t _h = 0xCBF29CE484222325ull;
};

// Adds everything `n` and its subtree draw with (the root's own placement, opacity and colour
// transform excepted: the cached picture is placed and faded as a whole). Returns the widest
// filter margin in the subtree, which the picture must leave room for.
double sign(const Node& n, Signature& s, bool root) {
    s.add(&n);
    s.add(uint64_t(n.kind()) << 8 | uint64_t(n.visible) << 1 | uint64_t(n.maskedNode() != nullptr));
    s.add(n.cacheEpoch());
    double margin = 0;
    if (!root) {
        s.add(n.matrix());
        s.add(n.alpha());
        s.add(n.colorTransform());
        s.add(uint64_t(n.blendMode));
        s.add(n.mask().get());
        for (const Filter& f : n.filters) {
            if (auto* b = std::get_if<BlurFilter>(&f)) {
                s.add(b->blurX);
                s.add(b->blurY);
                s.add(uint64_t(b->quality));
            } else if (auto* cm = std::get_if<ColorMatrixFilter>(&f)) {
                for (double v : cm->matrix.m) s.add(v);
            }
        }
        margin = filterMargin(n.filters);
    }
    switch (n.kind()) {
    case NodeKind::Container: break;
    case NodeKind::Shape:
        if (const Graphics* g = n.drawing()) s.add(g->version());
        break;
    case NodeKind::Bitmap: {
        auto& b = static_cast<const Bitmap&>(n);
        s.add(b.bitmapData().get());
        s.add(b.bitmapData() ? b.bitmapData()->version() : 0);
        s.add(uint64_t(b.smoothing) | uint64_t(b.keepsLightness) << 1);
        break;
    }
    case NodeKind::Video: {
        auto& v = static_cast<const Video&>(n);
        s.add(v.frame().get());
        s.add(v.frameCount());
        break;
    }
    case NodeKind::Text: {
        auto& t = static_cast<const TextField&>(n);
        const TextField::Layout& L = t.layout();
        s.add(L.shownText);
        s.add(L.fontDescription);
        for (double v : {L.boxX, L.boxWidth, L.boxHeight, L.textWidth, L.wrapWidth}) s.add(v);
        s.add(uint64_t(t.format().color) << 8 | uint64_t(t.format().align));
        s.add(t.format().leading);
        break;
    }
    case NodeKind::Artwork: s.add(static_cast<const ArtworkPiece&>(n).document().get()); break;
    }
    s.add(uint64_t(n.children().size()));
    double inner = 0;
    for (auto& c : n.children()) inner = std::max(inner, sign(*c, s, false));
    return margin + inner;
}

// The target of `cr` as 32-bit pixels drawn into directly: an image surface of 32-bit pixels,
// drawn with the normal operator, no group and no device offset, clipped to whole-pixel
// rectangles (listed in `clips`, limited to the surface). Null when drawing must go through Cairo.
uint32_t* directTarget(cairo_t* cr, int& width, int& height, int& stridePixels,
                       std::vector<pixel::Box>& clips) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return nullptr;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target ||
        cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return nullptr;
    double offX = 0, offY = 0;
    cairo_surface_get_device_offset(target, &offX, &offY);
    if (offX != 0 || offY != 0) return nullptr;
    width = cairo_image_surface_get_width(target);
    height = cairo_image_surface_get_height(target);
    const int stride = cairo_image_surface_get_stride(target);
    if (stride % 4 != 0) return nullptr;
    stridePixels = stride / 4;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    clips.clear();
    bool whole = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
        double x1 = std::min(r.x + r.width, double(width));
        double y1 = std::min(r.y + r.height, double(height));
        if (x0 != std::floor(x0) || y0 != std::floor(y0) || x1 != std::floor(x1) ||
            y1 != std::floor(y1)) {
            whole = false;
            break;
        }
        if (x1 > x0 && y1 > y0) clips.push_back({int(x0), int(y0), int(x1), int(y1)});
    }
    cairo_rectangle_list_destroy(list);
    if (!whole) return nullptr;
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
}

// Pictures sample bilinearly when they ask for it, or all of them.
enum class Smoothing { AsEachPicture, Always };

class Walker {
public:
    Walker(Matrix globalToDevice, Smoothing smoothing, const Renderer::Options& options)
        : _globalToDevice(globalToDevice), _smoothing(smoothing), _options(options) {}

    // Fills `target` (the surface of `cr`) with `argb` before the first thing is drawn, unless
    // that first thing is a camera picture covering all of it.
    void clearFirst(cairo_surface_t* surface, BitmapData* target, uint32_t argb) {
        _clearSurface = surface;
        _clearTarget = target;
        _clearColor = argb;
    }
    void flushClear() {
        if (!_clearTarget) return;
        cairo_surface_flush(_clearSurface);
        _clearTarget->fillRect(_clearTarget->rect(), _clearColor);
        cairo_surface_mark_dirty(_clearSurface);
        _clearTarget = nullptr;
    }

    // Draws `n` and its subtree; `m` maps the node's space to the device.
    void node(cairo_t* cr, const Node& n, const Matrix& m, double alpha, const ColorTransform& ct,
              bool asRoot = false) {
        // A root drawn on its own (a drawn source, a mask) ignores its visibility, alpha and
        // colour transform; the tree's other nodes honour theirs.
        if (!asRoot && (!n.visible || n.maskedNode())) return;
        double a = asRoot ? alpha : alpha * n.alpha();
        if (a <= 0.0) return;
        ColorTransform ct2 = asRoot ? ct : ct.concatenated(n.colorTransform());
        bool pixelCt = !ct2.isIdentity() && n.kind() == NodeKind::Artwork;
        if (!n.cacheAsBitmap && n.renderCache) n.renderCache.reset();
        if (n.cacheAsBitmap && !asRoot && !_inCache && n.blendMode == BlendMode::Normal &&
            n.filters.empty() && !n.mask() && cached(cr, n, m, a, ct2))
            return;
        if (n.blendMode != BlendMode::Normal || !n.filters.empty() || n.mask() || pixelCt) {
            layer(cr, n, m, a, ct2);
            return;
        }
        content(cr, n, m, a, ct2);
        for (auto& c : n.children()) node(cr, *c, c->matrix().then(m), a, ct2);
    }

    // Before drawing into `surface`: walks the tree as node() will, noting each camera picture
    // drawn straight into the target and, for the ones before them, every kept picture painted
    // later that is opaque over a box. Subtrees drawn on a layer or into a kept picture are not
    // entered: what they draw reaches the target only through a composite.
    void findCovered(cairo_surface_t* surface, const Node& n, const Matrix& m, double alpha,
                     const ColorTransform& ct, bool asRoot = false) {
        _coveredSurface = surface;
        if (!asRoot && (!n.visible || n.maskedNode())) return;
        double a = asRoot ? alpha : alpha * n.alpha();
        if (a <= 0.0) return;
        ColorTransform ct2 = asRoot ? ct : ct.concatenated(n.colorTransform());
        bool pixelCt = !ct2.isIdentity() && n.kind() == NodeKind::Artwork;
        if (n.cacheAsBitmap && !asRoot && !_inCache && n.blendMode == BlendMode::Normal &&
            n.filters.empty() && !n.mask() && prepare(n, m, a, ct2)) {
            const auto& cache = n.renderCache;
            // Looked for only where a camera picture lies beneath, once per drawing of the picture.
            if (!_videos.empty() && cache && cache->picture && !cache->opaqueKnown) {
                const BitmapData& pic = *cache->picture;
                cache->opaque =
                    pixel::largestOpaqueBox(pic.data(), pic.width(), pic.height(), pic.width());
                cache->opaqueKnown = true;
            }
            // A thin opaque line (a bar's edge) would only cut the picture into more pieces.
            if (cache && cache->picture && cache->opaqueKnown) {
                const pixel::Box& o = cache->opaque;
                const int x = int(std::floor(m.tx)) + cache->offsetX;
                const int y = int(std::floor(m.ty)) + cache->offsetY;
                if (o.x1 - o.x0 >= MIN_COVER && o.y1 - o.y0 >= MIN_COVER)
                    _covers.push_back(
                        {{x + o.x0, y + o.y0, x + o.x1, y + o.y1}, int(_videos.size())});
            }
            return;
        }
        if (n.blendMode != BlendMode::Normal || !n.filters.empty() || n.mask() || pixelCt) return;
        if (n.kind() == NodeKind::Video) _videos.push_back(&n);
        for (auto& c : n.children()) findCovered(surface, *c, c->matrix().then(m), a, ct2);
    }

private:
    // A box of the target that an opaque kept picture paints over after the first `after`
    // camera pictures are drawn.
    struct Cover {
        pixel::Box box;
        int after = 0;
    };
    struct Prepared {
        const Node* node;
        Matrix m;
        bool ready;
    };

    // The smallest side of an opaque box worth leaving the camera picture undrawn beneath.
    static constexpr int MIN_COVER = 16;
    // Largest cached picture, in pixels; a bigger subtree is drawn directly.
    static constexpr int64_t MAX_CACHED_PIXELS = 4096LL * 4096LL;

    // Draws `n` from its cached picture, redrawing the picture first when the subtree or the
    // node's scale, turn or pixel fraction changed. False when the node is drawn directly
    // instead: not fully opaque, colour transformed, a transform that does not invert, too large
    // a picture.
    bool cached(cairo_t* cr, const Node& n, const Matrix& m, double a, const ColorTransform& ct) {
        if (!prepare(n, m, a, ct)) return false;
        auto& cache = n.renderCache;
        if (!cache->picture) return true;
        flushClear();
        const double ix = std::floor(m.tx), iy = std::floor(m.ty);
        if (paintDirect(cr, *cache, int(ix) + cache->offsetX, int(iy) + cache->offsetY))
            return true;
        cairo_surface_t* ps = wrap(*cache->picture);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, ps, ix + cache->offsetX, iy + cache->offsetY);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(ps);
        return true;
    }

    // Paints the kept picture with its top left at (x, y) straight into the target's pixels, over
    // the bands and columns where it is not transparent; the same pixels as Cairo's paint (a
    // whole-pixel offset, the normal operator). False when it must go through Cairo.
    bool paintDirect(cairo_t* cr, NodeRenderCache& cache, int x, int y) {
        const BitmapData& pic = *cache.picture;
        int tstride = 0;
        uint32_t* pixels = argb32Target(cr, tstride);
        if (!pixels) return false;
        if (!cache.spansKnown) {
            cache.spans = pixel::contentSpans(pic.data(), pic.width(), pic.height(), pic.width());
            cache.spansKnown = true;
        }
        cairo_surface_t* target = cairo_get_target(cr);
        cairo_surface_flush(target);
        for (const pixel::Box& band : cache.spans)
            overBox(target, pixels, tstride, pic, x, y,
                    {x + band.x0, y + band.y0, x + band.x1, y + band.y1}, 255);
        return true;
    }

    // Composites `pic`, its top left at (x, y), over the device box `box` of the target's
    // `pixels` at `opacity` (0 to 255) with the normal operator, within every clip rectangle,
    // and marks what it wrote.
    void overBox(cairo_surface_t* target, uint32_t* pixels, int tstride, const BitmapData& pic,
                 int x, int y, const pixel::Box& box, uint32_t opacity, int meanLightness = -1) {
        for (const pixel::Box& c : _clips) {
            const int x0 = std::max(c.x0, box.x0), x1 = std::min(c.x1, box.x1);
            const int y0 = std::max(c.y0, box.y0), y1 = std::min(c.y1, box.y1);
            if (x1 <= x0 || y1 <= y0) continue;
            for (int row = y0; row < y1; ++row)
                composite(pic.data() + size_t(row - y) * size_t(pic.width()) + (x0 - x),
                          pixels + size_t(row) * size_t(tstride) + x0, x1 - x0, opacity,
                          meanLightness);
            cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
        }
    }

    // The normal operator at `opacity`, or keeping the target's lightness detail about
    // `meanLightness` when that is not negative.
    static void composite(const uint32_t* src, uint32_t* dst, int n, uint32_t opacity,
                          int meanLightness) {
        if (meanLightness < 0) pixel::overRowWithAlpha(src, dst, n, opacity);
        else pixel::overRowKeepingLightness(src, dst, n, opacity, uint32_t(meanLightness));
    }

    // The mean lightness of the target's pixels under `pic` placed by `m` (picture pixels to
    // target pixels), weighted by the picture's alpha, from every other pixel of the picture in
    // each direction that lands inside the clip.
    int meanLightnessUnder(const BitmapData& pic, const Matrix& m, const uint32_t* pixels,
                           int tstride) const {
        const Rect cb = pic.contentBounds();
        uint64_t sum = 0, weight = 0;
        for (int v = int(cb.y); v < int(cb.bottom()); v += 2) {
            const uint32_t* row = pic.data() + size_t(v) * size_t(pic.width());
            for (int u = int(cb.x); u < int(cb.right()); u += 2) {
                const uint32_t a = row[u] >> 24;
                if (a == 0) continue;
                const Point q = m.transformPoint({u + 0.5, v + 0.5});
                const double fx = std::floor(q.x), fy = std::floor(q.y);
                if (!(std::abs(fx) < 1e8 && std::abs(fy) < 1e8)) continue;
                const int tx = int(fx), ty = int(fy);
                for (const pixel::Box& c : _clips) {
                    if (tx < c.x0 || tx >= c.x1 || ty < c.y0 || ty >= c.y1) continue;
                    sum += uint64_t(a) *
                           pixel::lightness(pixels[size_t(ty) * size_t(tstride) + size_t(tx)]);
                    weight += a;
                    break;
                }
            }
        }
        return weight > 0 ? int((sum + weight / 2) / weight) : 128;
    }

    // The target of `cr` drawn into directly (directTarget(), its clip into `_clips`) when it holds
    // 32-bit pixels with alpha; null when drawing must go through Cairo.
    uint32_t* argb32Target(cairo_t* cr, int& stridePixels) {
        int tw = 0, th = 0;
        uint32_t* pixels = directTarget(cr, tw, th, stridePixels, _clips);
        if (!pixels || cairo_image_surface_get_format(cairo_get_target(cr)) != CAIRO_FORMAT_ARGB32)
            return nullptr;
        return pixels;
    }

    // Makes the cached picture of `n` ready to paint (redrawn when stale), as cached() paints it.
    // False when the node is drawn directly instead; true with no picture when it draws nothing.
    // The answer is kept for the rest of the walk, so that the search for covered pixels and the
    // drawing prepare each picture once.
    bool prepare(const Node& n, const Matrix& m, double a, const ColorTransform& ct) {
        for (const Prepared& p : _prepared)
            if (p.node == &n && p.m == m) return p.ready;
        const bool ready = prepareNow(n, m, a, ct);
        _prepared.push_back({&n, m, ready});
        return ready;
    }

    bool prepareNow(const Node& n, const Matrix& m, double a, const ColorTransform& ct) {
        // A faded node shows each child faded on its own, which a faded picture of them all
        // would not: it is drawn directly until it is opaque again (the picture is kept).
        if (a < 1.0 || !ct.isIdentity() || !invertible(m)) return false;
        Signature sig;
        const double margin = sign(n, sig, true);
        const double ix = std::floor(m.tx), iy = std::floor(m.ty);
        const double fx = m.tx - ix, fy = m.ty - iy;
        auto& cache = n.renderCache;
        bool fresh = cache && cache->picture && cache->signature == sig.value() &&
                     cache->a == m.a && cache->b == m.b && cache->c == m.c && cache->d == m.d &&
                     cache->fracX == fx && cache->fracY == fy;
        if (!fresh) {
            Rect local = n.getLocalBounds();
            if (local.isEmpty()) {
                if (cache) cache->picture.reset();
                return true;
            }
            Rect dev = m.transformRect(local).inflated(margin + 1, margin + 1);
            if (!std::isfinite(dev.x) || !std::isfinite(dev.y) || !std::isfinite(dev.width) ||
                !std::isfinite(dev.height))
                return false;
            const double x0 = std::floor(dev.x), y0 = std::floor(dev.y);
            const double w = std::ceil(dev.right()) - x0, h = std::ceil(dev.bottom()) - y0;
            if (w <= 0 || h <= 0 || w > BitmapData::MAX_SIDE || h > BitmapData::MAX_SIDE ||
                w * h > double(MAX_CACHED_PIXELS)) {
                cache.reset();
                return false;
            }
            if (!cache) cache = std::make_shared<NodeRenderCache>();
            if (!cache->picture || cache->picture->width() != int(w) ||
                cache->picture->height() != int(h))
                cache->picture = BitmapData::create(int(w), int(h), Transparency::Transparent, 0);
            else cache->picture->fillRect(cache->picture->rect(), 0);
            const Matrix toPicture = m.then(Matrix::translation(-x0, -y0));
            Walker inner(_globalToDevice.then(Matrix::translation(-x0, -y0)), _smoothing, _options);
            inner._inCache = true;
            cairo_surface_t* ps = wrap(*cache->picture);
            cairo_t* pc = cairo_create(ps);
            cairo_set_antialias(pc, CAIRO_ANTIALIAS_GOOD);
            inner.node(pc, n, toPicture, 1.0, {}, true);
            cairo_destroy(pc);
            cairo_surface_flush(ps);
            cairo_surface_destroy(ps);
            cache->picture->markChanged();
            cache->signature = sig.value();
            cache->a = m.a;
            cache->b = m.b;
            cache->c = m.c;
            cache->d = m.d;
            cache->fracX = fx;
            cache->fracY = fy;
            cache->offsetX = int(x0 - ix);
            cache->offsetY = int(y0 - iy);
            cache->opaqueKnown = false;
            cache->spansKnown = false;
            ++cache->redraws;
        }
        return true;
    }

    static bool drawsNothing(const Node& n) {
        if (n.kind() != NodeKind::Shape) return false;
        const Graphics* g = n.drawing();
        if (!g) return true;
        return std::none_of(g->paths().begin(), g->paths().end(),
                            [](const Graphics::Path& p) { return p.filled || p.stroked; });
    }

    void content(cairo_t* cr, const Node& n, const Matrix& m, double a, const ColorTransform& ct) {
        if (!invertible(m)) return;
        // A pending clear is made before the first thing drawn; a sprite that only holds
        // children (a screen's own node over its camera picture) draws nothing.
        if (n.kind() != NodeKind::Container && n.kind() != NodeKind::Video && !drawsNothing(n))
            flushClear();
        switch (n.kind()) {
        case NodeKind::Container: break;
        case NodeKind::Shape: {
            if (const Graphics* g = n.drawing()) graphics(cr, *g, m, a, ct);
            break;
        }
        case NodeKind::Bitmap: {
            auto& b = static_cast<const Bitmap&>(n);
            if (b.bitmapData() && !b.bitmapData()->empty())
                picture(cr, *b.bitmapData(), m, a, ct,
                        b.smoothing || _smoothing == Smoothing::Always, b.resampledDirectly,
                        b.keepsLightness);
            break;
        }
        case NodeKind::Video: {
            auto& v = static_cast<const Video&>(n);
            auto& f = v.frame();
            if (f && !f->empty()) {
                Matrix fit = Matrix::scaling(double(v.videoWidth()) / f->width(),
                                             double(v.videoHeight()) / f->height());
                bool smooth = v.smoothing || _smoothing == Smoothing::Always;
                if (!videoInPlace(cr, v, *f, fit.then(m), a, ct, smooth)) {
                    flushClear();
                    picture(cr, *f, fit.then(m), a, ct, smooth);
                }
            }
            break;
        }
        case NodeKind::Text: text(cr, static_cast<const TextField&>(n), m, a, ct); break;
        case NodeKind::Artwork: artwork(cr, static_cast<const ArtworkPiece&>(n), m, a); break;
        }
    }

    void graphics(cairo_t* cr, const Graphics& g, const Matrix& m, double a,
                  const ColorTransform& ct) {
        cairo_save(cr);
        setMatrix(cr, m);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        for (const Graphics::Path& p : g.paths()) {
            if (!p.filled && !p.stroked) continue;
            cairo_new_path(cr);
            Point pen;
            bool open = false;
            for (const Graphics::Segment& s : p.segments) {
                switch (s.op) {
                case Graphics::Op::MoveTo:
                    cairo_move_to(cr, s.p.x, s.p.y);
                    open = true;
                    break;
                case Graphics::Op::LineTo:
                    if (!open) cairo_move_to(cr, pen.x, pen.y);
                    cairo_line_to(cr, s.p.x, s.p.y);
                    open = true;
                    break;
                case Graphics::Op::CurveTo: {
                    if (!open) cairo_move_to(cr, pen.x, pen.y);
                    // Quadratic to cubic: control points two thirds of the way to the control.
                    double c1x = pen.x + 2.0 / 3.0 * (s.control.x - pen.x);
                    double c1y = pen.y + 2.0 / 3.0 * (s.control.y - pen.y);
                    double c2x = s.p.x + 2.0 / 3.0 * (s.control.x - s.p.x);
                    double c2y = s.p.y + 2.0 / 3.0 * (s.control.y - s.p.y);
                    cairo_curve_to(cr, c1x, c1y, c2x, c2y, s.p.x, s.p.y);
                    open = true;
                    break;
                }
                case Graphics::Op::Close: cairo_close_path(cr); break;
                }
                pen = s.p;
            }
            if (p.filled) {
                setColor(cr, p.fillColor, p.fillAlpha * a, ct);
                if (p.stroked) cairo_fill_preserve(cr);
                else cairo_fill(cr);
            }
            if (p.stroked) {
                setColor(cr, p.lineColor, p.lineAlpha * a, ct);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                if (p.lineThickness <= 0) {
                    // A hairline is one device pixel whatever the scale.
                    cairo_identity_matrix(cr);
                    cairo_set_line_width(cr, 1.0);
                    cairo_stroke(cr);
                    setMatrix(cr, m);
                } else {
                    cairo_set_line_width(cr, p.lineThickness);
                    cairo_stroke(cr);
                }
            }
            cairo_new_path(cr);
        }
        cairo_restore(cr);
    }

    void picture(cairo_t* cr, const BitmapData& b, const Matrix& m, double a,
                 const ColorTransform& ct, bool smooth, bool direct = false,
                 bool keepLightness = false) {
        std::shared_ptr<const BitmapData> tinted;
        const BitmapData* src = &b;
        ColorTransform pixelCt = ct;
        // Alpha alone is applied by Cairo; any other change works on a transformed copy, which the
        // picture keeps while neither its pixels nor the transform change.
        double alphaMul = 1.0;
        if (ct.alphaOffset == 0.0) {
            alphaMul = std::clamp(ct.alphaMultiplier, 0.0, 1.0);
            pixelCt.alphaMultiplier = 1.0;
        }
        if (!pixelCt.isIdentity()) {
            tinted = b.colorTransformed(pixelCt);
            src = tinted.get();
        }
        if (_options.picturesInPlace && pictureInPlace(cr, *src, m, a * alphaMul, keepLightness))
            return;
        if (_options.scaledPicturesInPlace && smooth && direct &&
            scaledPictureInPlace(cr, *src, m, a * alphaMul, keepLightness))
            return;
        cairo_save(cr);
        if (_options.clipPicturesToContent) {
            // Outside its content plus two pixels (the filter and clip rounding) a picture adds
            // nothing to the target, so the paint is limited to that box in whole device pixels.
            Rect cb = src->contentBounds();
            if (cb.isEmpty()) {
                cairo_restore(cr);
                return;
            }
            Rect dev = m.transformRect(cb.inflated(2, 2));
            double x0 = std::floor(dev.x), y0 = std::floor(dev.y);
            cairo_rectangle(cr, x0, y0, std::ceil(dev.right()) - x0, std::ceil(dev.bottom()) - y0);
            cairo_clip(cr);
        }
        cairo_surface_t* s = wrap(*src);
        setMatrix(cr, m);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, src->width(), src->height());
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, a * alphaMul);
        cairo_restore(cr);
        cairo_surface_destroy(s);
    }

    // A picture placed on whole device pixels, unscaled and unturned (the makeup layers, made
    // aligned with the screen), composited straight into the target's pixels over the box of its
    // non-transparent pixels, with the rasteriser's own rounding of the normal operator at the
    // paint's opacity: the same pixels as Cairo's paint, whatever the sampling. False when it
    // must go through Cairo.
    bool pictureInPlace(cairo_t* cr, const BitmapData& src, const Matrix& m, double alpha,
                        bool keepLightness) {
        // Far below what the rasteriser's 16.16 fixed-point placement can tell apart.
        constexpr double TINY = 1e-9, NEAR_WHOLE = 1e-7;
        if (std::abs(m.a - 1.0) > TINY || std::abs(m.d - 1.0) > TINY || std::abs(m.b) > TINY ||
            std::abs(m.c) > TINY)
            return false;
        const double rx = std::round(m.tx), ry = std::round(m.ty);
        if (!(std::abs(m.tx - rx) <= NEAR_WHOLE) || !(std::abs(m.ty - ry) <= NEAR_WHOLE) ||
            std::abs(rx) > 1e8 || std::abs(ry) > 1e8)
            return false;
        int tstride = 0;
        uint32_t* pixels = argb32Target(cr, tstride);
        if (!pixels) return false;
        const uint32_t opacity = pixel::paintAlpha(alpha);
        if (opacity == 0) return true;
        const Rect cb = src.contentBounds();
        if (cb.isEmpty()) return true;
        const int x = int(rx), y = int(ry);
        cairo_surface_t* target = cairo_get_target(cr);
        cairo_surface_flush(target);
        const int mean = keepLightness
                             ? meanLightnessUnder(src, Matrix::translation(x, y), pixels, tstride)
                             : -1;
        overBox(target, pixels, tstride, src, x, y,
                {x + int(cb.x), y + int(cb.y), x + int(cb.right()), y + int(cb.bottom())}, opacity,
                mean);
        return true;
    }

    // A smoothed picture scaled and turned by quarter turns (a makeup layer warped at a lower
    // resolution than the screen's) resampled straight into the target, a strip of rows at a time
    // through a small buffer, and composited there at the paint's opacity over the device box of
    // its non-transparent pixels. Where the picture's edge shows on the target, its outermost
    // pixels must be clear: then the clip to the picture's rectangle, which covers the device
    // pixels along that edge in part, takes nothing away, and the padded sampling adds nothing.
    // False when it must go through Cairo.
    bool scaledPictureInPlace(cairo_t* cr, const BitmapData& src, const Matrix& m, double alpha,
                              bool keepLightness) {
        if (!pixel::isQuarterTurn(m)) return false;
        const Rect cb = src.contentBounds();
        if (cb.isEmpty()) return true;
        const Matrix snapped = pixel::snapQuarterTurn(m);
        const Rect all = snapped.transformRect({0, 0, double(src.width()), double(src.height())});
        if (!(std::abs(all.x) < 1e8 && std::abs(all.y) < 1e8 && all.width < 1e8 &&
              all.height < 1e8))
            return false;
        int tstride = 0;
        uint32_t* pixels = argb32Target(cr, tstride);
        if (!pixels) return false;
        const uint32_t opacity = pixel::paintAlpha(alpha);
        if (opacity == 0) return true;
        // Every device pixel whose bilinear sample reaches a pixel of the content, within the
        // device pixels the picture's rectangle covers whole.
        const Rect dev = snapped.transformRect(cb.inflated(1, 1));
        const pixel::Box inner{int(std::ceil(all.x - 1e-6)), int(std::ceil(all.y - 1e-6)),
                               int(std::floor(all.right() + 1e-6)),
                               int(std::floor(all.bottom() + 1e-6))};
        const pixel::Box box{std::max(inner.x0, int(std::floor(dev.x))),
                             std::max(inner.y0, int(std::floor(dev.y))),
                             std::min(inner.x1, int(std::ceil(dev.right()))),
                             std::min(inner.y1, int(std::ceil(dev.bottom())))};
        if (cb.x < 1 || cb.y < 1 || cb.right() > src.width() - 1 ||
            cb.bottom() > src.height() - 1) {
            // The content reaches the edge: the edge's partly covered pixels must lie off the
            // target's clip.
            const pixel::Box outer{int(std::floor(all.x + 1e-6)), int(std::floor(all.y + 1e-6)),
                                   int(std::ceil(all.right() - 1e-6)),
                                   int(std::ceil(all.bottom() - 1e-6))};
            for (const pixel::Box& c : _clips) {
                const pixel::Box o{std::max(c.x0, outer.x0), std::max(c.y0, outer.y0),
                                   std::min(c.x1, outer.x1), std::min(c.y1, outer.y1)};
                if (!o.empty() &&
                    (o.x0 < inner.x0 || o.y0 < inner.y0 || o.x1 > inner.x1 || o.y1 > inner.y1))
                    return false;
            }
        }
        cairo_surface_t* target = cairo_get_target(cr);
        cairo_surface_flush(target);
        const int mean = keepLightness ? meanLightnessUnder(src, snapped, pixels, tstride) : -1;
        // Kept across frames: the render runs on the loop's thread only.
        static thread_local pixel::ResampleScratch scratch;
        static thread_local std::vector<uint32_t> strip;
        // The picture's content band by band, so that each strip resamples only the columns
        // that reach some of it (a soft round layer leaves its box's corners clear).
        static thread_local std::vector<pixel::Box> bands;
        constexpr int STRIP_ROWS = 32;
        pixel::contentSpans(src.data(), src.width(), src.height(), src.width(), bands);
        const Matrix back = snapped.inverted();
        for (const pixel::Box& c : _clips) {
            const int cx0 = std::max(c.x0, box.x0), cx1 = std::min(c.x1, box.x1);
            const int y0 = std::max(c.y0, box.y0), y1 = std::min(c.y1, box.y1);
            if (cx1 <= cx0 || y1 <= y0) continue;
            for (int ys = y0; ys < y1; ys += STRIP_ROWS) {
                const int rows = std::min(STRIP_ROWS, y1 - ys);
                // The source pixels the strip's samples reach, and the content among them.
                const Rect reach =
                    back.transformRect({double(cx0), double(ys), double(cx1 - cx0), double(rows)})
                        .inflated(1, 1);
                double ex0 = 0, ey0 = 0, ex1 = -1, ey1 = -1;
                for (const pixel::Box& b : bands) {
                    const double bx0 = std::max(double(b.x0), reach.x);
                    const double bx1 = std::min(double(b.x1), reach.right());
                    const double by0 = std::max(double(b.y0), reach.y);
                    const double by1 = std::min(double(b.y1), reach.bottom());
                    if (b.empty() || bx1 <= bx0 || by1 <= by0) continue;
                    if (ex1 < ex0) {
                        ex0 = bx0, ex1 = bx1, ey0 = by0, ey1 = by1;
                        continue;
                    }
                    ex0 = std::min(ex0, bx0), ex1 = std::max(ex1, bx1);
                    ey0 = std::min(ey0, by0), ey1 = std::max(ey1, by1);
                }
                if (ex1 < ex0) continue;
                const Rect shows =
                    snapped.transformRect(Rect{ex0, ey0, ex1 - ex0, ey1 - ey0}.inflated(1, 1));
                const int x0 = std::max(cx0, int(std::floor(shows.x)));
                const int x1 = std::min(cx1, int(std::ceil(shows.right())));
                if (x1 <= x0) continue;
                const int cols = x1 - x0;
                strip.resize(size_t(cols) * STRIP_ROWS);
                pixel::resampleQuarterTurn(src.data(), src.width(), src.height(), src.width(),
                                           m.then(Matrix::translation(-x0, -ys)), strip.data(),
                                           cols, 0, 0, cols, rows, scratch);
                for (int r = 0; r < rows; ++r)
                    composite(strip.data() + size_t(r) * size_t(cols),
                              pixels + size_t(ys + r) * size_t(tstride) + x0, cols, opacity, mean);
                cairo_surface_mark_dirty_rectangle(target, x0, ys, cols, rows);
            }
        }
        return true;
    }

    // The camera picture, opaque and usually turned a quarter and scaled to the screen, is
    // resampled straight into the target's pixels when nothing but the clip stands between it and
    // them: bilinear smoothing, no group or offset on the target, the normal operator, full
    // opacity, no colour change, a clip of whole-pixel rectangles. Pixels the picture only partly
    // covers are left to Cairo. False when the picture must go the general way.
    bool videoInPlace(cairo_t* cr, const Node& who, const BitmapData& f, const Matrix& m, double a,
                      const ColorTransform& ct, bool smooth) {
        if (!_options.videoInPlace || !smooth || f.transparent() || a < 1.0 || !ct.isIdentity() ||
            !pixel::isQuarterTurn(m))
            return false;
        int tw = 0, th = 0, tstride = 0;
        uint32_t* pixels = directTarget(cr, tw, th, tstride, _clips);
        if (!pixels) return false;
        cairo_surface_t* target = cairo_get_target(cr);
        const std::vector<pixel::Box>& clips = _clips;

        Rect dev =
            pixel::snapQuarterTurn(m).transformRect({0, 0, double(f.width()), double(f.height())});
        // Snap edges within a hair of a pixel boundary, so that exact sizes stay exact.
        auto snapDown = [](double v) { return std::floor(v + 1e-6); };
        auto snapUp = [](double v) { return std::ceil(v - 1e-6); };
        const double ix0 = snapUp(dev.x), iy0 = snapUp(dev.y);
        const double ix1 = snapDown(dev.right()), iy1 = snapDown(dev.bottom());
        const double ox0 = snapDown(dev.x), oy0 = snapDown(dev.y);
        const double ox1 = snapUp(dev.right()), oy1 = snapUp(dev.bottom());
        // A picture covering the whole target leaves nothing of a pending clear to see.
        if (_clearTarget && target == _clearSurface && clips.size() == 1 && clips[0].x0 == 0 &&
            clips[0].y0 == 0 && clips[0].x1 == tw && clips[0].y1 == th && ix0 <= 0 && iy0 <= 0 &&
            ix1 >= tw && iy1 >= th)
            _clearTarget = nullptr;
        flushClear();
        cairo_surface_flush(target);
        // Kept across frames: the render runs on the loop's thread only.
        static thread_local pixel::ResampleScratch scratch;
        // Opaque kept pictures painted after this one hide what it would draw beneath them.
        std::vector<const pixel::Box*> holes;
        if (target == _coveredSurface) {
            auto at = std::find(_videos.begin(), _videos.end(), &who);
            if (at != _videos.end())
                for (const Cover& c : _covers)
                    if (c.after > int(at - _videos.begin())) holes.push_back(&c.box);
        }
        std::vector<pixel::Box> shown, cut;
        bool edges = false;
        for (const pixel::Box& c : clips) {
            const double bx0 = std::max(double(c.x0), ix0), by0 = std::max(double(c.y0), iy0);
            const double bx1 = std::min(double(c.x1), ix1), by1 = std::min(double(c.y1), iy1);
            if (bx1 > bx0 && by1 > by0) {
                shown.assign(1, {int(bx0), int(by0), int(bx1), int(by1)});
                for (const pixel::Box* hole : holes) {
                    cut.clear();
                    for (const pixel::Box& b : shown) pixel::subtractBox(b, *hole, cut);
                    shown.swap(cut);
                }
                for (const pixel::Box& b : shown) {
                    pixel::resampleQuarterTurn(f.data(), f.width(), f.height(), f.width(), m,
                                               pixels, tstride, b.x0, b.y0, b.x1, b.y1, scratch);
                    cairo_surface_mark_dirty_rectangle(target, b.x0, b.y0, b.x1 - b.x0,
                                                       b.y1 - b.y0);
                }
            }
            // Does the clip reach the partly covered border?
            bool inOuter = c.x0 < ox1 && c.x1 > ox0 && c.y0 < oy1 && c.y1 > oy0;
            bool inInner = c.x0 >= ix0 && c.x1 <= ix1 && c.y0 >= iy0 && c.y1 <= iy1;
            if (inOuter && !inInner) edges = true;
        }
        if (edges && (ix1 > ix0 && iy1 > iy0)) {
            // The frame of partly covered pixels between the inner and outer boxes.
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_rectangle(cr, ox0, oy0, ox1 - ox0, oy1 - oy0);
            cairo_rectangle(cr, ix0, iy0, ix1 - ix0, iy1 - iy0);
            cairo_clip(cr);
            picture(cr, f, m, a, ct, smooth);
            cairo_restore(cr);
        } else if (edges) {
            picture(cr, f, m, a, ct, smooth);
        }
        return true;
    }

    void text(cairo_t* cr, const TextField& t, const Matrix& m, double a,
              const ColorTransform& ct) {
        if (t.text().empty()) return;
        const TextField::Layout& L = t.layout();
        cairo_save(cr);
        setMatrix(cr, m);
        cairo_rectangle(cr, L.boxX, 0, L.boxWidth, L.boxHeight);
        cairo_clip(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* fd = pango_font_description_from_string(L.fontDescription.c_str());
        pango_layout_set_font_description(layout, fd);
        pango_font_description_free(fd);
        if (L.wrapWidth > 0) {
            pango_layout_set_width(layout, int(L.wrapWidth * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        const TextFormat& f = t.format();
        pango_layout_set_alignment(layout, f.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                           : f.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
        pango_layout_set_spacing(layout, int(f.leading * PANGO_SCALE));
        const std::string& shown = t.layout().shownText;
        pango_layout_set_text(layout, shown.c_str(), int(shown.size()));
        // Alignment works inside the box when it does not wrap.
        double inner = L.boxWidth - 2 * TextField::GUTTER;
        double x = L.boxX + TextField::GUTTER;
        if (L.wrapWidth <= 0) {
            if (f.align == TextAlign::Center) x += (inner - L.textWidth) / 2;
            else if (f.align == TextAlign::Right) x += inner - L.textWidth;
        }
        cairo_move_to(cr, x, TextField::GUTTER);
        setColor(cr, f.color, a, ct);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_restore(cr);
    }

    void artwork(cairo_t* cr, const ArtworkPiece& p, const Matrix& m, double a) {
        if (!p.document()) return;
        cairo_save(cr);
        setMatrix(cr, m);
        if (a < 1.0) cairo_push_group(cr);
        p.document()->render(cr);
        if (a < 1.0) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, a);
        }
        cairo_restore(cr);
    }

    // Device-space integer rectangle of the clip.
    static bool clipBox(cairo_t* cr, int& x0, int& y0, int& x1, int& y1) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        double cx0, cy0, cx1, cy1;
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        cairo_restore(cr);
        x0 = int(std::floor(cx0));
        y0 = int(std::floor(cy0));
        x1 = int(std::ceil(cx1));
        y1 = int(std::ceil(cy1));
        return x1 > x0 && y1 > y0;
    }

    // Draws the node on a layer covering its device bounds, applies its colour transform
    // (artwork), filters and mask there, and composites the layer with its blend mode.
    void layer(cairo_t* cr, const Node& n, const Matrix& m, double a, const ColorTransform& ct) {
        flushClear();
        Rect local = n.getLocalBounds();
        if (local.isEmpty() || !invertible(m)) return;
        double margin = filterMargin(n.filters);
        Rect dev = m.transformRect(local).inflated(margin + 1, margin + 1);
        int cx0, cy0, cx1, cy1;
        if (!clipBox(cr, cx0, cy0, cx1, cy1)) return;
        // Filters need the pixels just outside the visible part too.
        Rect clipR = Rect{double(cx0), double(cy0), double(cx1 - cx0), double(cy1 - cy0)}.inflated(
            margin, margin);
        Rect r = dev.intersection(clipR);
        if (r.isEmpty()) return;
        int x0 = int(std::floor(r.x)), y0 = int(std::floor(r.y));
        int w = int(std::ceil(r.right())) - x0, h = int(std::ceil(r.bottom())) - y0;
        BitmapData buf(w, h, Transparency::Transparent, 0);
        if (buf.empty()) return;
        Matrix toBuf = m.then(Matrix::translation(-x0, -y0));
        bool pixelCt = !ct.isIdentity() && n.kind() == NodeKind::Artwork;
        {
            cairo_surface_t* s = wrap(buf);
            cairo_t* lc = cairo_create(s);
            cairo_set_antialias(lc, CAIRO_ANTIALIAS_GOOD);
            ColorTransform inner = pixelCt ? ColorTransform{} : ct;
            content(lc, n, toBuf, 1.0, inner);
            for (auto& c : n.children()) node(lc, *c, c->matrix().then(toBuf), 1.0, inner);
            cairo_destroy(lc);
            cairo_surface_flush(s);
            cairo_surface_destroy(s);
        }
        if (pixelCt) pixel::colorTransform(buf.data(), w, h, w, ct);
        for (const Filter& f : n.filters)
            if (auto* b = std::get_if<BlurFilter>(&f))
                pixel::boxBlur(buf.data(), w, h, w, b->blurX, b->blurY, b->quality);
            else if (auto* cm = std::get_if<ColorMatrixFilter>(&f))
                pixel::colorMatrix(buf.data(), w, h, w, cm->matrix);
        std::unique_ptr<BitmapData> maskBuf;
        if (auto& mk = n.mask()) {
            // A mask in a tree clips where it is; outside a tree it is placed in the
            // masked node's parent space.
            Matrix maskToDevice = mk->parent() ? mk->concatenatedMatrix().then(_globalToDevice)
                                               : mk->matrix().then(n.matrix().inverted().then(m));
            maskBuf = std::make_unique<BitmapData>(w, h, Transparency::Transparent, 0);
            cairo_surface_t* s = wrap(*maskBuf);
            cairo_t* mc = cairo_create(s);
            node(mc, *mk, maskToDevice.then(Matrix::translation(-x0, -y0)), 1.0, {}, true);
            cairo_destroy(mc);
            cairo_surface_destroy(s);
        }
        cairo_surface_t* ls = wrap(buf);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, cairoOperator(n.blendMode));
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, ls, x0, y0);
        if (maskBuf) {
            cairo_surface_t* ms = wrap(*maskBuf);
            if (a < 1.0) {
                cairo_push_group(cr);
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                cairo_set_source_surface(cr, ls, x0, y0);
                cairo_mask_surface(cr, ms, x0, y0);
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, a);
            } else {
                cairo_mask_surface(cr, ms, x0, y0);
            }
            cairo_surface_destroy(ms);
        } else {
            cairo_paint_with_alpha(cr, a);
        }
        cairo_restore(cr);
        cairo_surface_destroy(ls);
    }

    Matrix _globalToDevice;
    Smoothing _smoothing;
    Renderer::Options _options;
    // Drawing a cached picture: nested cached nodes draw directly into it.
    bool _inCache = false;
    std::vector<Prepared> _prepared;
    // The clip rectangles of the current direct draw.
    std::vector<pixel::Box> _clips;
    // What findCovered found: the camera pictures in drawing order and the covering boxes.
    cairo_surface_t* _coveredSurface = nullptr;
    std::vector<const Node*> _videos;
    std::vector<Cover> _covers;
    cairo_surface_t* _clearSurface = nullptr;
    BitmapData* _clearTarget = nullptr;
    uint32_t _clearColor = 0;
};

// Whether a hidden root draws nothing (render) or is drawn anyway (draw into a picture).
enum class RootVisibility { Apply, Ignore };

// Draws `root` through `rootToDevice`. `smoothing` and `rootVisibility` belong to the drawing
// (render or draw); every other choice is the caller's `options` as given, a Stage root's clear
// included.
void renderWith(const Node& root, BitmapData& target, const Matrix& rootToDevice,
                const Matrix& globalToDevice, const ColorTransform& ct, BlendMode mode,
                const Rect* clip, Smoothing smoothing, RootVisibility rootVisibility,
                const Renderer::Options& options) {
    const bool applyRootVisibility = rootVisibility == RootVisibility::Apply;
    if (target.empty()) return;
    cairo_surface_t* s = wrap(target);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    if (clip) {
        cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
        cairo_clip(cr);
    }
    Walker w(globalToDevice, smoothing, options);
    if (auto* st = dynamic_cast<const Stage*>(&root); st && options.clearToStageColor)
        w.clearFirst(s, &target, 0xFF000000 | st->color);
    if (mode == BlendMode::Normal && options.skipOccluded && options.videoInPlace)
        w.findCovered(s, root, rootToDevice, 1.0, ct, !applyRootVisibility);
    if (mode == BlendMode::Normal) {
        if (applyRootVisibility) w.node(cr, root, rootToDevice, 1.0, ct);
        else w.node(cr, root, rootToDevice, 1.0, ct, true);
    } else {
        // Blend the whole drawing as one layer, limited to its bounds.
        Rect b = rootToDevice.transformRect(root.getLocalBounds()).inflated(1, 1);
        cairo_push_group(cr);
        w.node(cr, root, rootToDevice, 1.0, ct, !applyRootVisibility);
        cairo_pattern_t* p = cairo_pop_group(cr);
        cairo_set_source(cr, p);
        cairo_set_operator(cr, cairoOperator(mode));
        cairo_rectangle(cr, b.x, b.y, b.width, b.height);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    w.flushClear();
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    target.markChanged();
}

} // namespace

void Renderer::render(const Node& root, BitmapData& target) { render(root, target, Options{}); }

void Renderer::render(const Node& root, BitmapData& target, const Options& options) {
    const double k = options.scale > 0.0 && std::isfinite(options.scale) ? options.scale : 1.0;
    const Matrix scaled = Matrix::scaling(k, k);
    Matrix toDevice = root.matrix().then(scaled);
    Matrix globalToDevice =
        (root.parent() ? root.parent()->concatenatedMatrix().inverted() : Matrix{}).then(scaled);
    renderWith(root, target, toDevice, globalToDevice, {}, BlendMode::Normal, nullptr,
               Smoothing::AsEachPicture, RootVisibility::Apply, options);
}

void Renderer::draw(const Node& source, BitmapData& target, const Matrix& m,
                    const ColorTransform* ct, BlendMode mode, const Rect* clipRect,
                    bool smoothing) {
    // The node's own placement and visibility are ignored: `m` alone places it in the target.
    // Every fast path on, as for the screen; a drawn Stage is not cleared.
    Matrix globalToDevice = source.concatenatedMatrix().inverted().then(m);
    Options options;
    options.clearToStageColor = false;
    renderWith(source, target, m, globalToDevice, ct ? *ct : ColorTransform{}, mode, clipRect,
               smoothing ? Smoothing::Always : Smoothing::AsEachPicture, RootVisibility::Ignore,
               options);
}

} // namespace veluna
