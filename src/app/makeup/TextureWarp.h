#pragma once
// Resampling a texture layer straight to its place on the screen. A texture drawn through a turn
// goes the rasteriser's slow general way at every render; the renderers instead resample it once
// per draw, here, into a picture aligned with the screen's pixels, which the render then only
// copies over the camera picture.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/display/BitmapData.h"
#include "platform/display/Matrix.h"

namespace veluna::makeup {

// The box (whole pixels) that the content of `source` (its pixels that are not fully
// transparent) covers under `m` (source pixels to target pixels), one pixel wider on every side for
// the smoothed edge; empty when `m` does not invert or nothing of the source shows.
Rect warpBox(const BitmapData& source, const Matrix& m);

// Draws `source` through `m` into `target`, whose pixel (0, 0) is target pixel (box.x, box.y):
// bilinear sampling at pixel centres with the edge pixels extended, limited to the source's
// rectangle with a one-pixel soft edge, replacing what `target` held inside the box. Pixels the
// source's content does not reach are made transparent.
void warpInto(const BitmapData& source, const Matrix& m, const Rect& box, BitmapData& target);

// A picture of one colour at varying alpha, as a tinted texture is, kept as its alpha alone and,
// for every row, the columns its non-transparent pixels span. A warp of it reads a quarter of the
// memory, mixes one channel instead of four, and skips what lies beyond the spans.
class AlphaPicture {
public:
    AlphaPicture() = default;
    explicit AlphaPicture(const BitmapData& source);
    int width() const { return _width; }
    int height() const { return _height; }
    bool empty() const { return _width == 0 || _height == 0; }
    const uint8_t* row(int y) const { return _alpha.data() + size_t(y) * size_t(_width); }
    // Row y's non-transparent pixels lie in columns [first(y), end(y)); first == end when none.
    int first(int y) const { return _first[size_t(y)]; }
    int end(int y) const { return _end[size_t(y)]; }
    // The smallest rectangle holding every pixel that is not fully transparent.
    const Rect& contentBounds() const { return _bounds; }

private:
    int _width = 0;
    int _height = 0;
    Rect _bounds;
    std::vector<uint8_t> _alpha;
    std::vector<int> _first, _end;
};

// The colour of the picture at every alpha, as premultiplied words.
using AlphaColors = std::array<uint32_t, 256>;

// What a target holds from the warps into it: for every row, the columns written, outside which
// the row is clear. The next warp clears only what it does not write again; a default one knows
// nothing, so the first warp clears the whole box.
struct WarpedRows {
    std::vector<int> first, end;
    bool known = false;
};

// warpInto() for an alpha picture: the same alpha at every pixel, the colour colors[alpha].
// Pixels where the picture is transparent are left clear without being sampled. Returns the box
// (target pixels) outside which the target is now clear.
Rect warpAlphaInto(const AlphaPicture& source, const Matrix& m, const Rect& box,
                   const AlphaColors& colors, BitmapData& target, WarpedRows& rows);

} // namespace veluna::makeup
