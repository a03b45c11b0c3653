#pragma once
// sRGB pixels to CIELAB (D65) and back, fast enough for every pixel of a makeup area in each frame:
// the gamma curve and the cube root come from tables, so that a conversion costs a few
// multiplications. Within 0.05 of the exact L, a and b for every 8-bit colour; the way back rounds
// to the nearest 8-bit value after clamping to the sRGB gamut.

#include <cstdint>

namespace veluna::makeup {

struct LabPixel {
    float L = 0;
    float a = 0;
    float b = 0;
};

// 0xRRGGBB (any bits above are ignored) to CIELAB.
LabPixel labFromRgb(uint32_t rgb);
// CIELAB to 0xRRGGBB, each channel clamped to the gamut.
uint32_t rgbFromLab(const LabPixel& lab);
// CIELAB to 0xRRGGBB keeping the lightness (clamped to 0..100) and the hue: a colour outside the
// gamut loses only as much chroma as it must, so that the lightness detail of a vivid colour is
// not flattened by the clamp.
uint32_t rgbFromLabKeepingLightness(const LabPixel& lab);

} // namespace veluna::makeup
