#pragma once
// Resampling a texture layer straight to its place on the screen. A texture drawn through a turn
// goes the rasteriser's slow general way at every render; the renderers instead resample it once
// per draw, here, into a picture aligned with the screen's pixels, which the render then only
// copies over the camera picture.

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

} // namespace veluna::makeup
