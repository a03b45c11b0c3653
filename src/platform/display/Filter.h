#pragma once
// Filters applied to a node's rendered picture, in list order, on an offscreen layer.

#include <variant>

#include "platform/display/ColorMatrix.h"

namespace veluna {

// Box blur: `quality` passes of a box `blurX` x `blurY` pixels wide (1 pass = box, 3 ~ gaussian).
struct BlurFilter {
    double blurX = 4.0;
    double blurY = 4.0;
    int quality = 1;
    bool operator==(const BlurFilter&) const = default;
};

struct ColorMatrixFilter {
    ColorMatrix matrix;
    bool operator==(const ColorMatrixFilter&) const = default;
};

using Filter = std::variant<BlurFilter, ColorMatrixFilter>;

} // namespace veluna
