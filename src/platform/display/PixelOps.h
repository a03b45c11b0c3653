#pragma once
// Pure pixel formulas on 32-bit pixels, testable without a renderer. Buffers are rows of
// premultiplied 0xAARRGGBB words (the renderer's storage) with a stride in pixels.

#include <cstdint>
#include <vector>

#include "platform/display/ColorMatrix.h"
#include "platform/display/ColorTransform.h"

namespace veluna::pixel {

uint32_t premultiply(uint32_t argb);
uint32_t unpremultiply(uint32_t premultiplied);

// The overlay formula on one channel (0..255): 2 s b / 255 where the backdrop b is below
// mid-grey (b <= 127.5), 255 - 2 (255 - s)(255 - b) / 255 otherwise.
uint8_t overlayChannel(uint8_t source, uint8_t backdrop);
// Overlay of an opaque source colour over an opaque backdrop pixel, at `opacity` (0..1).
uint32_t overlayPixel(uint32_t sourceRgb, uint32_t backdropRgb, double opacity = 1.0);

// Box blur in place over the w x h region at `data` (premultiplied, stride in pixels): `passes`
// horizontal and vertical passes of a box `blurX` (`blurY`) pixels wide, with running sums.
// Pixels outside the region count as transparent, so a blurred shape spreads into its margin.
// A box of 1 or less leaves that direction unchanged.
void boxBlur(uint32_t* data, int w, int h, int stride, double blurX, double blurY, int passes);

// In place, on premultiplied pixels (unpremultiplied, transformed, premultiplied again).
void colorTransform(uint32_t* data, int w, int h, int stride, const ColorTransform& ct);
void colorMatrix(uint32_t* data, int w, int h, int stride, const ColorMatrix& m);

// An integer box [x0, x1) x [y0, y1); empty when x1 <= x0 or y1 <= y0.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t area() const { return empty() ? 0 : int64_t(x1 - x0) * (y1 - y0); }
};

// A box of fully opaque pixels (alpha 255) in the w x h picture, the largest of those whose
// bottom edge is on every eighth row or the last (so within a few rows of the largest of all);
// empty when no pixel is opaque.
Box largestOpaqueBox(const uint32_t* data, int w, int h, int stride);

// Rows of a picture are grouped in bands of SPAN_BAND rows; for each band, the columns [x0, x1)
// outside which every pixel of the band is fully transparent (0, 0 for a band with none).
constexpr int SPAN_BAND = 8;
std::vector<Box> contentSpans(const uint32_t* data, int w, int h, int stride);
// The same into `spans` (cleared first), whose room a caller drawing every frame keeps.
void contentSpans(const uint32_t* data, int w, int h, int stride, std::vector<Box>& spans);

// Composites `n` premultiplied pixels from `src` over `dst` with the normal operator, with the
// rounding of the rasteriser's own (d = s + d (255 - sa) / 255 rounded, saturated), so that
// the result is the same to the bit. Fully transparent sources leave `dst` unread.
void overRow(const uint32_t* src, uint32_t* dst, int n);
// The same at an opacity of `alpha` / 255 (1..255): each source channel scaled first
// (s alpha / 255 rounded as above), then composited; an alpha of 255 is overRow.
void overRowWithAlpha(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha);
// The lightness (0..255) of a premultiplied pixel: (38 red + 75 green + 15 blue) / 128, rounded.
uint32_t lightness(uint32_t p);
// A composite at an opacity of `alpha` / 255 that keeps the lightness detail of `dst`: each
// channel becomes d + s + a (l - meanLightness - d) / 256 (rounded down, saturated; for the
// alpha a (-d) / 256), where s is the source's channel and a its alpha (0..255), both at the
// opacity, and l the destination's lightness. That is the normal composite (to within a level)
// with a (l - meanLightness) added to the colour: the colour moves toward the source's while
// what was lighter or darker than `meanLightness` under it stays so by as much.
void overRowKeepingLightness(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha,
                             uint32_t meanLightness);
// The opacity of a paint at `alpha` (0..1) as the rasteriser applies it: 0 where the paint draws
// nothing, 255 where it paints at full opacity, else the 16-bit opacity's high byte.
uint32_t paintAlpha(double alpha);
// The composites run eight pixels at a time with 256-bit vectors where the processor has them;
// off, four at a time (the fallback, the same pixels to the bit). On by default.
void setWideComposite(bool on);

// Appends to `out` the parts of `box` outside `hole`: at most four boxes (the bands above and
// below the hole across the whole box, then the pieces left and right of it).
void subtractBox(const Box& box, const Box& hole, std::vector<Box>& out);

} // namespace veluna::pixel
