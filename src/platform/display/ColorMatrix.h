#pragma once
// A 4 x 5 colour matrix on unpremultiplied channels 0..255, rows R, G, B, A and columns
// R, G, B, A, offset: R' = m[0] R + m[1] G + m[2] B + m[3] A + m[4], and so on.

#include <array>
#include <cstdint>

namespace veluna {

struct ColorMatrix {
    std::array<double, 20> m = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

    bool operator==(const ColorMatrix& o) const = default;
    static ColorMatrix identity() { return {}; }
    // Contrast and brightness as factors where 1 leaves the picture unchanged: contrast scales
    // the distance from mid-grey, brightness scales the result (0 black, 1 unchanged, 2 doubled).
    static ColorMatrix contrastBrightness(double contrast, double brightness);
    // Luminance-preserving saturation (0 grey, 1 unchanged).
    static ColorMatrix saturation(double s);
    // The matrix that applies `inner` first, then this.
    ColorMatrix concatenated(const ColorMatrix& inner) const;

    // Applies to one unpremultiplied 0xAARRGGBB pixel (results are rounded and clamped).
    uint32_t apply(uint32_t argb) const;
};

} // namespace veluna
