#pragma once
// Per-channel colour adjustment on unpremultiplied values 0..255:
// channel' = clamp(channel * multiplier + offset). Alpha is treated the same way.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veluna {

struct ColorTransform {
    double redMultiplier = 1.0, greenMultiplier = 1.0, blueMultiplier = 1.0, alphaMultiplier = 1.0;
    double redOffset = 0.0, greenOffset = 0.0, blueOffset = 0.0, alphaOffset = 0.0;

    bool operator==(const ColorTransform& o) const = default;
    bool isIdentity() const { return *this == ColorTransform{}; }

    // Applies `inner` first, then this (the order a parent's transform combines with a child's).
    ColorTransform concatenated(const ColorTransform& inner) const {
        ColorTransform r;
        r.redMultiplier = redMultiplier * inner.redMultiplier;
        r.greenMultiplier = greenMultiplier * inner.greenMultiplier;
        r.blueMultiplier = blueMultiplier * inner.blueMultiplier;
        r.alphaMultiplier = alphaMultiplier * inner.alphaMultiplier;
        r.redOffset = redOffset + redMultiplier * inner.redOffset;
        r.greenOffset = greenOffset + greenMultiplier * inner.greenOffset;
        r.blueOffset = blueOffset + blueMultiplier * inner.blueOffset;
        r.alphaOffset = alphaOffset + alphaMultiplier * inner.alphaOffset;
        return r;
    }
    void concat(const ColorTransform& inner) { *this = concatenated(inner); }

    // Tint: mixes red, green and blue toward `rgb` by `amount` (1 = the colour itself);
    // alpha is kept as it is.
    void setTint(uint32_t rgb, double amount = 1.0) {
        double keep = 1.0 - amount;
        redMultiplier = greenMultiplier = blueMultiplier = keep;
        redOffset = ((rgb >> 16) & 0xFF) * amount;
        greenOffset = ((rgb >> 8) & 0xFF) * amount;
        blueOffset = (rgb & 0xFF) * amount;
    }
    static ColorTransform tint(uint32_t rgb, double amount = 1.0) {
        ColorTransform t;
        t.setTint(rgb, amount);
        return t;
    }
    static ColorTransform alpha(double a) {
        ColorTransform t;
        t.alphaMultiplier = a;
        return t;
    }

    // Applies to one unpremultiplied 0xAARRGGBB pixel.
    uint32_t apply(uint32_t argb) const {
        auto ch = [](uint32_t v, double m, double o) -> uint32_t {
            double r = std::round(v * m + o);
            return static_cast<uint32_t>(std::clamp(r, 0.0, 255.0));
        };
        uint32_t a = ch(argb >> 24, alphaMultiplier, alphaOffset);
        uint32_t r = ch((argb >> 16) & 0xFF, redMultiplier, redOffset);
        uint32_t g = ch((argb >> 8) & 0xFF, greenMultiplier, greenOffset);
        uint32_t b = ch(argb & 0xFF, blueMultiplier, blueOffset);
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
};

} // namespace veluna
