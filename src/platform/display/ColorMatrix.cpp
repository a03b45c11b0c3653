/*
 * Builds colour matrices, folds two into one and evaluates them on packed pixels. Nothing is
 * clamped until apply, so a combined matrix keeps intermediate values that two separate
 * applications would have cut to 0..255.
 */
#include "platform/display/ColorMatrix.h"

#include <algorithm>
#include <cmath>

namespace veluna {

ColorMatrix ColorMatrix::contrastBrightness(double contrast, double brightness) {
    // out = ((in - 128) * contrast + 128) * brightness
    double k = contrast * brightness;
    // The constant left after expanding the formula. Contrast 2 with brightness 1 gives k = 2 and
    // o = -128, so 128 stays 128 while 192 reaches 256, which apply clamps to 255.
    double o = 128.0 * (1.0 - contrast) * brightness;
    ColorMatrix r;
    r.m = {k, 0, 0, 0, o, 0, k, 0, 0, o, 0, 0, k, 0, o, 0, 0, 0, 1, 0};
    return r;
}

ColorMatrix ColorMatrix::saturation(double s) {
    const double lr = 0.3086, lg = 0.6094, lb = 0.0820;
    double i = 1.0 - s;
    ColorMatrix r;
    // The three weights add up to 1, so each colour row sums to i + s = 1 and greys pass through
    // unchanged at any s.
    r.m = {i * lr + s, i * lg, i * lb,     0, 0, i * lr, i * lg + s, i * lb, 0, 0,
           i * lr,     i * lg, i * lb + s, 0, 0, 0,      0,          0,      1, 0};
    return r;
}

ColorMatrix ColorMatrix::concatenated(const ColorMatrix& inner) const {
    ColorMatrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            // Both matrices act as if they had a fifth row 0 0 0 0 1, so this matrix's own offset
            // enters only the offset column.
            double v = col == 4 ? m[row * 5 + 4] : 0.0;
            for (int k = 0; k < 4; ++k) v += m[row * 5 + k] * inner.m[k * 5 + col];
            r.m[row * 5 + col] = v;
        }
    }
    return r;
}

uint32_t ColorMatrix::apply(uint32_t argb) const {
    double in[4] = {double((argb >> 16) & 0xFF), double((argb >> 8) & 0xFF), double(argb & 0xFF),
                    double(argb >> 24)};
    uint32_t out[4];
    for (int row = 0; row < 4; ++row) {
        const double* r = &m[size_t(row) * 5];
        double v = r[0] * in[0] + r[1] * in[1] + r[2] * in[2] + r[3] * in[3] + r[4];
        // Clamping comes before the cast because converting a negative double to an unsigned
        // integer is undefined.
        out[row] = static_cast<uint32_t>(std::clamp(std::round(v), 0.0, 255.0));
    }
    return (out[3] << 24) | (out[0] << 16) | (out[1] << 8) | out[2];
}

} // namespace veluna
