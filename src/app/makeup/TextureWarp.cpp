#include "app/makeup/TextureWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veluna::makeup {

Rect warpBox(const BitmapData& source, const Matrix& m) {
    const double det = m.determinant();
    if (source.empty() || !std::isfinite(det) || std::abs(det) < 1e-12) return {};
    // Outside its content, widened by the one texel a bilinear sample reaches, the source adds
    // nothing.
    const Rect content = source.contentBounds().inflated(1, 1).intersection(source.rect());
    if (content.isEmpty()) return {};
    const Rect r = m.transformRect(content);
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height))
        return {};
    const double x0 = std::floor(r.x) - 1.0, y0 = std::floor(r.y) - 1.0;
    return {x0, y0, std::ceil(r.right()) + 1.0 - x0, std::ceil(r.bottom()) + 1.0 - y0};
}

namespace {

// Channel-wise a * (256 - f) + b * f, shifted back by 8, on premultiplied words.
inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t f) {
    const uint32_t g = 256 - f;
    const uint32_t rb = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f)) & 0xFF00FF00u;
    return rb | ag;
}

// Every channel times c / 256.
inline uint32_t scale(uint32_t p, uint32_t c) {
    const uint32_t rb = (((p & 0x00FF00FFu) * c) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((p >> 8) & 0x00FF00FFu) * c) & 0xFF00FF00u;
    return rb | ag;
}

// The bilinear mix of the 2 x 2 pixels at r0 (top row) and r1 (bottom row), weights out of 256.
inline uint32_t bilinear(const uint32_t* r0, const uint32_t* r1, uint32_t wu, uint32_t wv) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Left pixel's channels in the low four lanes, right pixel's in the high four.
    const __m128i top =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)), zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)), zero);
    const auto gv = int16_t(256 - wv), fv = int16_t(wv);
    const __m128i column =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(gv)),
                                     _mm_mullo_epi16(bottom, _mm_set1_epi16(fv))),
                       8);
    const auto gu = int16_t(256 - wu), fu = int16_t(wu);
    const __m128i weighted = _mm_mullo_epi16(column, _mm_set_epi16(fu, fu, fu, fu, gu, gu, gu, gu));
    const __m128i sum = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
#else
    return lerp(lerp(r0[0], r0[1], wu), lerp(r1[0], r1[1], wu), wv);
#endif
}

constexpr double ONE = 65536.0;

// The x range [lo, hi) of one target row where u = u0 + du * x stays inside (low, high).
void narrow(double u0, double du, double low, double high, double& lo, double& hi) {
    if (du == 0.0) {
        if (u0 <= low || u0 >= high) hi = lo;
        return;
    }
    double a = (low - u0) / du, b = (high - u0) / du;
    if (a > b) std::swap(a, b);
    lo = std::max(lo, std::floor(a));
    hi = std::min(hi, std::ceil(b) + 1.0);
}

// The placement seen from the target, shared by both warps: where each target row starts in the
// source, which of its pixels the content reaches, and which lie inside the band where the fast
// loop needs neither clamps nor the edge ramp.
struct Geometry {
    Matrix inv;
    int sw = 0, sh = 0;
    double du = 0.0, dv = 0.0;
    // Target pixels per source unit across the source's vertical and horizontal edges: the soft
    // edge is one target pixel wide whatever the scale.
    double perU = 0.0, perV = 0.0;
    double innerU = 0.0, innerV = 0.0;
    double cu0 = 0.0, cu1 = 0.0, cv0 = 0.0, cv1 = 0.0;
    int64_t dU = 0, dV = 0;

    // False when `m` does not invert.
    bool set(const Matrix& m, int width, int height, const Rect& contentBounds) {
        const double det = m.determinant();
        if (width <= 0 || height <= 0 || !std::isfinite(det) || std::abs(det) < 1e-12) return false;
        inv = m.inverted();
        sw = width;
        sh = height;
        perU = std::abs(det) / std::hypot(m.c, m.d);
        perV = std::abs(det) / std::hypot(m.a, m.b);
        du = inv.a;
        dv = inv.b;
        // Inside this band every pixel is fully covered and its four samples lie inside the
        // source.
        innerU = std::max(1.0, 1.0 / perU);
        innerV = std::max(1.0, 1.0 / perV);
        const double marginU = 1.0 / perU, marginV = 1.0 / perV;
        dU = int64_t(std::llround(du * ONE));
        dV = int64_t(std::llround(dv * ONE));
        // Only the content (and the texel around it that bilinear samples reach) is visited.
        const Rect content = contentBounds.inflated(1, 1);
        cu0 = std::max(-marginU, content.x);
        cu1 = std::min(sw + marginU, content.right());
        cv0 = std::max(-marginV, content.y);
        cv1 = std::min(sh + marginV, content.bottom());
        return true;
    }

    struct Row {
        Point p0;   // the source position of the row's first pixel centre
        int x0 = 0; // [x0, x1): the pixels the content may reach
        int x1 = 0;
        int i0 = 0; // [i0, i1): the pixels of the fast loop
        int i1 = 0;
        int64_t fu = 0; // the fast loop's 16.16 position at i0, less half a pixel
        int64_t fv = 0;
    };

    Row row(const Rect& box, int y, int bw) const {
        Row r;
        r.p0 = inv.transformPoint({box.x + 0.5, box.y + y + 0.5});
        double lo = 0.0, hi = double(bw);
        narrow(r.p0.x, du, cu0, cu1, lo, hi);
        narrow(r.p0.y, dv, cv0, cv1, lo, hi);
        // A step close to zero puts the limits far away: they are held to the row before
        // they become pixel indices.
        r.x0 = int(std::clamp(lo, 0.0, double(bw)));
        r.x1 = int(std::clamp(hi, 0.0, double(bw)));
        if (r.x1 <= r.x0) return r;
        double ilo = lo, ihi = hi;
        narrow(r.p0.x, du, innerU, sw - innerU, ilo, ihi);
        narrow(r.p0.y, dv, innerV, sh - innerV, ilo, ihi);
        // narrow() rounds outward; one pixel in from each end stays inside the band.
        r.i0 = std::clamp(int(std::clamp(ilo, -1.0, double(bw))) + 1, r.x0, r.x1);
        r.i1 = std::clamp(int(std::clamp(ihi, 0.0, double(bw) + 1.0)) - 1, r.i0, r.x1);
        r.fu = std::llround((r.p0.x + du * r.i0 - 0.5) * ONE);
        r.fv = std::llround((r.p0.y + dv * r.i0 - 0.5) * ONE);
        return r;
    }

    // How much of the source's rectangle covers target pixel x of the row (a one-pixel ramp at
    // its edges), and the bilinear sample there with the edge pixels extended: the texel indices
    // and weights out of 256.
    struct Edge {
        double cover = 0.0;
        int iu = 0, iv = 0, iu1 = 0, iv1 = 0;
        uint32_t wu = 0, wv = 0;
    };
    Edge edge(const Row& r, int x) const {
        Edge e;
        const double u = r.p0.x + du * x, v = r.p0.y + dv * x;
        const double cu = std::min(u, sw - u) * perU + 0.5;
        const double cv = std::min(v, sh - v) * perV + 0.5;
        e.cover = std::clamp(std::min(cu, cv), 0.0, 1.0);
        if (e.cover <= 0.0) return e;
        const double fu = std::clamp(u - 0.5, 0.0, double(sw - 1));
        const double fv = std::clamp(v - 0.5, 0.0, double(sh - 1));
        e.iu = std::min(int(fu), sw - 1);
        e.iv = std::min(int(fv), sh - 1);
        e.iu1 = std::min(e.iu + 1, sw - 1);
        e.iv1 = std::min(e.iv + 1, sh - 1);
        e.wu = uint32_t(std::lround((fu - e.iu) * 256.0));
        e.wv = uint32_t(std::lround((fv - e.iv) * 256.0));
        return e;
    }
};

} // namespace

void warpInto(const BitmapData& source, const Matrix& m, const Rect& box, BitmapData& target) {
    if (!(box.width > 0.0) || !(box.height > 0.0) || !std::isfinite(box.x) || !std::isfinite(box.y))
        return;
    const int bw = int(std::min(box.width, double(target.width())));
    const int bh = int(std::min(box.height, double(target.height())));
    if (bw <= 0 || bh <= 0) return;
    uint32_t* out = target.data();
    const int stride = target.width();
    for (int y = 0; y < bh; ++y) std::fill_n(out + size_t(y) * stride, bw, 0u);
    Geometry g;
    if (source.empty() || !g.set(m, source.width(), source.height(), source.contentBounds()))
        return;
    const int sw = source.width();
    const uint32_t* src = source.data();
    for (int y = 0; y < bh; ++y) {
        const Geometry::Row r = g.row(box, y, bw);
        if (r.x1 <= r.x0) continue;
        uint32_t* row = out + size_t(y) * stride;
        auto edge = [&](int x) {
            const Geometry::Edge e = g.edge(r, x);
            if (e.cover <= 0.0) return;
            const uint32_t* r0 = src + size_t(e.iv) * sw;
            const uint32_t* r1 = src + size_t(e.iv1) * sw;
            const uint32_t top = lerp(r0[e.iu], r0[e.iu1], e.wu);
            const uint32_t bottom = lerp(r1[e.iu], r1[e.iu1], e.wu);
            uint32_t p = lerp(top, bottom, e.wv);
            if (e.cover < 1.0) p = scale(p, uint32_t(std::lround(e.cover * 256.0)));
            row[x] = p;
        };
        for (int x = r.x0; x < r.i0; ++x) edge(x);
        int64_t fu = r.fu, fv = r.fv;
        for (int x = r.i0; x < r.i1; ++x, fu += g.dU, fv += g.dV) {
            const auto iu = size_t(fu >> 16), iv = size_t(fv >> 16);
            const auto wu = uint32_t((fu >> 8) & 0xFF), wv = uint32_t((fv >> 8) & 0xFF);
            const uint32_t* r0 = src + iv * size_t(sw) + iu;
            row[x] = bilinear(r0, r0 + sw, wu, wv);
        }
        for (int x = std::max(r.i1, r.i0); x < r.x1; ++x) edge(x);
    }
}

AlphaPicture::AlphaPicture(const BitmapData& source)
    : _width(source.width()), _height(source.height()), _alpha(size_t(_width) * size_t(_height)),
      _first(size_t(_height)), _end(size_t(_height)) {
    const uint32_t* p = source.data();
    int top = _height, bottom = 0, left = _width, right = 0;
    for (int y = 0; y < _height; ++y) {
        uint8_t* a = _alpha.data() + size_t(y) * size_t(_width);
        const uint32_t* s = p + size_t(y) * size_t(_width);
        int lo = _width, hi = 0;
        for (int x = 0; x < _width; ++x) {
            a[x] = uint8_t(s[x] >> 24);
            if (a[x] != 0) {
                lo = std::min(lo, x);
                hi = x + 1;
            }
        }
        _first[size_t(y)] = std::min(lo, hi);
        _end[size_t(y)] = hi;
        if (hi > 0) {
            top = std::min(top, y);
            bottom = y + 1;
            left = std::min(left, lo);
            right = std::max(right, hi);
        }
    }
    if (bottom > top)
        _bounds = {double(left), double(top), double(right - left), double(bottom - top)};
}

namespace {

// Pixels [x0, x1) of a row inside the band where all four samples lie in the source. The 16.16
// positions stay positive and below 2^31 there, so they step in 32 bits; the two texels of a row
// are mixed as the two 16-bit halves of one word.
void fastRun(const AlphaPicture& source, const Geometry::Row& r, int x0, int x1, int64_t dU,
             int64_t dV, const AlphaColors& colors, uint32_t* row) {
    const auto sw = size_t(source.width());
    const uint8_t* base = source.row(0);
    auto fu = uint32_t(r.fu + dU * (x0 - r.i0)), fv = uint32_t(r.fv + dV * (x0 - r.i0));
    const auto su = uint32_t(dU), sv = uint32_t(dV);
    int x = x0;
#if defined(__SSE2__)
    // Four pixels a step: their eight texel pairs are fetched one by one, the mixing is done
    // side by side, the same sums in the same order as below.
    if (x1 - x >= 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low8 = _mm_set1_epi32(0xFF);
        const __m128i full = _mm_set1_epi32(256);
        const __m128i stride = _mm_set1_epi32(int(sw)); // its high half is 0: a 16-bit factor
        const __m128i stepU = _mm_set1_epi32(int(su * 4)), stepV = _mm_set1_epi32(int(sv * 4));
        __m128i vu = _mm_setr_epi32(int(fu), int(fu + su), int(fu + 2 * su), int(fu + 3 * su));
        __m128i vv = _mm_setr_epi32(int(fv), int(fv + sv), int(fv + 2 * sv), int(fv + 3 * sv));
        // The four lanes as two 64-bit words, straight from the register: a wide store read back
        // in pieces stalls the loads.
        auto lanes = [](__m128i v, uint32_t(&out)[4]) {
            const auto lo = uint64_t(_mm_cvtsi128_si64(v));
            const auto hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
            out[0] = uint32_t(lo);
            out[1] = uint32_t(lo >> 32);
            out[2] = uint32_t(hi);
            out[3] = uint32_t(hi >> 32);
        };
        uint32_t offset[4], alpha[4];
        for (; x + 4 <= x1; x += 4) {
            // The texel offsets: row * width + column, the row below 2^15.
            const __m128i at = _mm_add_epi32(_mm_madd_epi16(_mm_srli_epi32(vv, 16), stride),
                                             _mm_srli_epi32(vu, 16));
            lanes(at, offset);
            uint16_t t[4], b[4];
            for (int i = 0; i < 4; ++i) {
                std::memcpy(&t[i], base + offset[i], 2);
                std::memcpy(&b[i], base + offset[i] + sw, 2);
            }
            const __m128i pairs =
                _mm_setr_epi16(short(t[0]), short(t[1]), short(t[2]), short(t[3]), short(b[0]),
                               short(b[1]), short(b[2]), short(b[3]));
            // Left and right texel of each pixel side by side, top row and bottom row.
            const __m128i top = _mm_unpacklo_epi8(pairs, zero);
            const __m128i bottom = _mm_unpackhi_epi8(pairs, zero);
            const __m128i wv = _mm_and_si128(_mm_srli_epi32(vv, 8), low8);
            const __m128i wu = _mm_and_si128(_mm_srli_epi32(vu, 8), low8);
            // Each pixel's weight in both of its 16-bit halves.
            const __m128i fv = _mm_or_si128(wv, _mm_slli_epi32(wv, 16));
            const __m128i gv = _mm_sub_epi16(_mm_set1_epi16(256), fv);
            const __m128i column = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(top, gv), _mm_mullo_epi16(bottom, fv)), 8);
            // (256 - wu) beside wu: one multiply-add gives left * (256 - wu) + right * wu.
            const __m128i across = _mm_or_si128(_mm_sub_epi32(full, wu), _mm_slli_epi32(wu, 16));
            lanes(_mm_srli_epi32(_mm_madd_epi16(column, across), 8), alpha);
            for (int i = 0; i < 4; ++i) row[x + i] = colors[alpha[i]];
            vu = _mm_add_epi32(vu, stepU);
            vv = _mm_add_epi32(vv, stepV);
        }
        fu += su * uint32_t(x - x0);
        fv += sv * uint32_t(x - x0);
    }
#endif
    for (; x < x1; ++x, fu += su, fv += sv) {
        const uint8_t* p = base + size_t(fv >> 16) * sw + (fu >> 16);
        const uint32_t wu = (fu >> 8) & 0xFFu, wv = (fv >> 8) & 0xFFu;
        const uint32_t top = p[0] | uint32_t(p[1]) << 16;
        const uint32_t bottom = p[sw] | uint32_t(p[sw + 1]) << 16;
        // Down the columns first, as the four-channel mix does; each half stays below 2^16.
        const uint32_t column = top * (256 - wv) + bottom * wv;
        const uint32_t left = (column >> 8) & 0xFFu, right = column >> 24;
        row[x] = colors[(left * (256 - wu) + right * wu) >> 8];
    }
}

} // namespace

Rect warpAlphaInto(const AlphaPicture& source, const Matrix& m, const Rect& box,
                   const AlphaColors& colors, BitmapData& target, WarpedRows& rows) {
    const int tw = target.width(), th = target.height();
    uint32_t* out = target.data();
    if (!rows.known || rows.first.size() != size_t(th) || rows.end.size() != size_t(th)) {
        // Nothing is known of what the target holds: all of it is cleared once.
        std::fill_n(out, size_t(tw) * size_t(th), 0u);
        rows.first.assign(size_t(th), 0);
        rows.end.assign(size_t(th), 0);
        rows.known = true;
    }
    int bw = 0, bh = 0;
    if (box.width > 0.0 && box.height > 0.0 && std::isfinite(box.x) && std::isfinite(box.y)) {
        bw = int(std::min(box.width, double(tw)));
        bh = int(std::min(box.height, double(th)));
    }
    Geometry g;
    if (source.empty() || source.contentBounds().isEmpty() ||
        !g.set(m, source.width(), source.height(), source.contentBounds()))
        bh = 0;
    const int sw = source.width(), sh = source.height();
    // Rows are sampled in runs of this many pixels, each limited to where the source rows it
    // crosses show anything.
    constexpr int RUN = 128;
    // Bounds in which a run's samples may reach a texel of columns [lo, hi): outside them every
    // texel they mix is transparent. The extended edge texels reach without end.
    auto reach = [sw](int lo, int hi, double& low, double& high) {
        low = lo == 0 ? -1e9 : lo - 0.5;
        high = hi == sw ? 1e9 : hi + 0.5;
    };
    int left = tw, right = 0, top = th, bottom = 0;
    for (int y = 0; y < th; ++y) {
        int& wroteFirst = rows.first[size_t(y)];
        int& wroteEnd = rows.end[size_t(y)];
        uint32_t* row = out + size_t(y) * size_t(tw);
        int first = 0, end = 0; // what this warp writes of the row
        bool started = false;
        if (y < bh) {
            const Geometry::Row r = g.row(box, y, bw);
            for (int cx = r.x0; cx < r.x1; cx += RUN) {
                const int ce = std::min(r.x1, cx + RUN);
                const double va = r.p0.y + g.dv * cx, vb = r.p0.y + g.dv * (ce - 1);
                const int rlo =
                    int(std::clamp(std::floor(std::min(va, vb) - 0.5), 0.0, double(sh - 1)));
                const int rhi =
                    int(std::clamp(std::floor(std::max(va, vb) - 0.5) + 1.0, 0.0, double(sh - 1)));
                int ulo = sw, uhi = 0;
                for (int v = rlo; v <= rhi; ++v) {
                    if (source.first(v) < source.end(v)) {
                        ulo = std::min(ulo, source.first(v));
                        uhi = std::max(uhi, source.end(v));
                    }
                }
                if (uhi <= ulo) continue;
                double low = 0.0, high = 0.0, a = cx, b = ce;
                reach(ulo, uhi, low, high);
                narrow(r.p0.x, g.du, low, high, a, b);
                const int sa = int(std::clamp(a, double(cx), double(ce)));
                const int sb = int(std::clamp(b, double(cx), double(ce)));
                if (sb <= sa) continue;
                if (!started) {
                    // The first run written: what the last warp left before it is cleared.
                    started = true;
                    first = end = sa;
                    if (wroteEnd > wroteFirst && wroteFirst < sa)
                        std::fill(row + wroteFirst, row + std::min(sa, wroteEnd), 0u);
                }
                std::fill(row + end, row + sa, 0u);
                auto edge = [&](int x) {
                    const Geometry::Edge e = g.edge(r, x);
                    uint32_t alpha = 0;
                    if (e.cover > 0.0) {
                        const uint8_t* r0 = source.row(e.iv);
                        const uint8_t* r1 = source.row(e.iv1);
                        const uint32_t t = (r0[e.iu] * (256 - e.wu) + r0[e.iu1] * e.wu) >> 8;
                        const uint32_t d = (r1[e.iu] * (256 - e.wu) + r1[e.iu1] * e.wu) >> 8;
                        alpha = (t * (256 - e.wv) + d * e.wv) >> 8;
                        if (e.cover < 1.0)
                            alpha = (alpha * uint32_t(std::lround(e.cover * 256.0))) >> 8;
                    }
                    row[x] = colors[alpha];
                };
                const int f0 = std::clamp(r.i0, sa, sb), f1 = std::clamp(r.i1, f0, sb);
                for (int x = sa; x < f0; ++x) edge(x);
                if (f1 > f0) fastRun(source, r, f0, f1, g.dU, g.dV, colors, row);
                for (int x = f1; x < sb; ++x) edge(x);
                end = sb;
            }
        }
        // What the last warp wrote beyond this one's is cleared.
        if (end > first) {
            if (wroteEnd > wroteFirst && wroteEnd > end)
                std::fill(row + std::max(end, wroteFirst), row + wroteEnd, 0u);
            left = std::min(left, first);
            right = std::max(right, end);
            top = std::min(top, y);
            bottom = y + 1;
        } else if (wroteEnd > wroteFirst) {
            std::fill(row + wroteFirst, row + wroteEnd, 0u);
        }
        wroteFirst = first;
        wroteEnd = end;
    }
    if (bottom <= top) return {};
    return {double(left), double(top), double(right - left), double(bottom - top)};
}

} // namespace veluna::makeup
