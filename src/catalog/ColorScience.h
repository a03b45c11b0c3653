#pragma once

#include <cstdint>

// Colour arithmetic of the matching service: the app's hue/saturation/brightness triple back to
// sRGB, sRGB to CIELAB (D65), and the CIEDE2000 colour difference.
namespace veluna::server {

struct Rgb {
    double r = 0; // 0..1
    double g = 0;
    double b = 0;
};

struct Lab {
    double L = 0;
    double a = 0;
    double b = 0;
};

// Parametric weights of CIEDE2000 (1, 1, 1 is the standard formula).
struct DeltaEWeights {
    double kL = 1;
    double kC = 1;
    double kH = 1;
};

// Hexcone HSV to RGB; hue in degrees (any value, wrapped), saturation and value 0..1 (clamped).
Rgb hsvToRgb(double hueDegrees, double saturation, double value);

// 0xRRGGBB to channel fractions.
Rgb rgbFromHex(std::uint32_t rgb);

// sRGB (gamma encoded, 0..1) to CIELAB with the D65 white point.
Lab rgbToLab(const Rgb& rgb);

// The CIEDE2000 difference (Sharma, Wu and Dalal's formulation), in double precision.
double ciede2000(const Lab& p, const Lab& q, const DeltaEWeights& w = {});

} // namespace veluna::server
