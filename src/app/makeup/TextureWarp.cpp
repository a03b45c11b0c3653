#include "app/makeup/TextureWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    const double det = m.determinant();
    if (source.empty() || !std::isfinite(det) || std::abs(det) < 1e-12) return;
    const Matrix inv = m.inverted();
    const int sw = source.width(), sh = source.height();
    const uint32_t* src = source.data();
    // Target pixels per source unit across the source's vertical and horizontal edges: the soft
    // edge is one target pixel wide whatever the scale.
    const double perU = std::abs(det) / std::hypot(m.c, m.d);
    const double perV = std::abs(det) / std::hypot(m.a, m.b);
    const double du = inv.a, dv = inv.b;
    // Inside this band every pixel is fully covered and its four samples lie inside the source,
    // so the fast loop needs neither clamps nor the edge ramp.
    const double innerU = std::max(1.0, 1.0 / perU), innerV = std::max(1.0, 1.0 / perV);
    const double marginU = 1.0 / perU, marginV = 1.0 / perV;
    constexpr double ONE = 65536.0;
    const auto dU = int64_t(std::llround(du * ONE)), dV = int64_t(std::llround(dv * ONE));
    // Only the content (and the texel around it that bilinear samples reach) is visited.
    const Rect content = source.contentBounds().inflated(1, 1);
    const double cu0 = std::max(-marginU, content.x), cu1 = std::min(sw + marginU, content.right());
    const double cv0 = std::max(-marginV, content.y),
                 cv1 = std::min(sh + marginV, content.bottom());
    for (int y = 0; y < bh; ++y) {
        // Source position of the first pixel centre of this row.
        const Point p0 = inv.transformPoint({box.x + 0.5, box.y + y + 0.5});
        double lo = 0.0, hi = double(bw);
        narrow(p0.x, du, cu0, cu1, lo, hi);
        narrow(p0.y, dv, cv0, cv1, lo, hi);
        // A step close to zero puts the limits far away: they are held to the row before
        // they become pixel indices.
        const int x0 = int(std::clamp(lo, 0.0, double(bw)));
        const int x1 = int(std::clamp(hi, 0.0, double(bw)));
        if (x1 <= x0) continue;
        double ilo = lo, ihi = hi;
        narrow(p0.x, du, innerU, sw - innerU, ilo, ihi);
        narrow(p0.y, dv, innerV, sh - innerV, ilo, ihi);
        // narrow() rounds outward; one pixel in from each end stays inside the band.
        const int i0 = std::clamp(int(std::clamp(ilo, -1.0, double(bw))) + 1, x0, x1);
        const int i1 = std::clamp(int(std::clamp(ihi, 0.0, double(bw) + 1.0)) - 1, i0, x1);
        uint32_t* row = out + size_t(y) * stride;
        auto edge = [&](int x) {
            const double u = p0.x + du * x, v = p0.y + dv * x;
            // Coverage of the pixel by the source's rectangle, as a one-pixel ramp at its edges.
            const double cu = std::min(u, sw - u) * perU + 0.5;
            const double cv = std::min(v, sh - v) * perV + 0.5;
            const double cover = std::clamp(std::min(cu, cv), 0.0, 1.0);
            if (cover <= 0.0) return;
            // Bilinear at the pixel centre, edge pixels extended.
            const double fu = std::clamp(u - 0.5, 0.0, double(sw - 1));
            const double fv = std::clamp(v - 0.5, 0.0, double(sh - 1));
            const int iu = std::min(int(fu), sw - 1), iv = std::min(int(fv), sh - 1);
            const int iu1 = std::min(iu + 1, sw - 1), iv1 = std::min(iv + 1, sh - 1);
            const auto wu = uint32_t(std::lround((fu - iu) * 256.0));
            const auto wv = uint32_t(std::lround((fv - iv) * 256.0));
            const uint32_t* r0 = src + size_t(iv) * sw;
            const uint32_t* r1 = src + size_t(iv1) * sw;
            const uint32_t top = lerp(r0[iu], r0[iu1], wu);
            const uint32_t bottom = lerp(r1[iu], r1[iu1], wu);
            uint32_t p = lerp(top, bottom, wv);
            if (cover < 1.0) p = scale(p, uint32_t(std::lround(cover * 256.0)));
            row[x] = p;
        };
        for (int x = x0; x < i0; ++x) edge(x);
        if (i1 > i0) {
            // 16.16 fixed point from the pixel centre, less half a pixel: the sample's top left.
            int64_t fu = std::llround((p0.x + du * i0 - 0.5) * ONE);
            int64_t fv = std::llround((p0.y + dv * i0 - 0.5) * ONE);
            for (int x = i0; x < i1; ++x, fu += dU, fv += dV) {
                const auto iu = size_t(fu >> 16), iv = size_t(fv >> 16);
                const auto wu = uint32_t((fu >> 8) & 0xFF), wv = uint32_t((fv >> 8) & 0xFF);
                const uint32_t* r0 = src + iv * size_t(sw) + iu;
                row[x] = bilinear(r0, r0 + sw, wu, wv);
            }
        }
        for (int x = std::max(i1, i0); x < x1; ++x) edge(x);
    }
}

} // namespace veluna::makeup
