#include "app/makeup/LabPixels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace veluna::makeup {

namespace {

// D65 white.
constexpr double XN = 0.95047, YN = 1.0, ZN = 1.08883;
constexpr double EPSILON = 216.0 / 24389.0, KAPPA = 24389.0 / 27.0;
// The cube-root table spans 0..CUBE_SPAN of the white-relative coordinates (sRGB reaches 1).
constexpr int CUBE_STEPS = 2048;
constexpr double CUBE_SPAN = 1.0;
// The encoding table spans linear 0..1.
constexpr int ENCODE_STEPS = 4096;
// Halvings of the chroma search for a colour outside the gamut (1/256 of the chroma).
constexpr int GAMUT_STEPS = 8;

struct Tables {
    std::array<float, 256> linear{};
    std::array<float, CUBE_STEPS + 2> cube{};
    std::array<uint8_t, ENCODE_STEPS + 1> encode{};

    Tables() {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            linear[size_t(i)] =
                float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < CUBE_STEPS + 2; ++i) {
            const double t = CUBE_SPAN * i / CUBE_STEPS;
            cube[size_t(i)] = float(t > EPSILON ? std::cbrt(t) : (KAPPA * t + 16.0) / 116.0);
        }
        for (int i = 0; i <= ENCODE_STEPS; ++i) {
            const double v = double(i) / ENCODE_STEPS;
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            encode[size_t(i)] = uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
        }
    }

    float f(float t) const {
        const float x = std::clamp(t, 0.0f, float(CUBE_SPAN)) * float(CUBE_STEPS / CUBE_SPAN);
        const int i = std::min(int(x), CUBE_STEPS - 1);
        const float w = x - float(i);
        return cube[size_t(i)] + (cube[size_t(i) + 1] - cube[size_t(i)]) * w;
    }

    uint32_t encodeChannel(float v) const {
        const float x = std::clamp(v, 0.0f, 1.0f) * float(ENCODE_STEPS);
        return encode[size_t(std::lround(x))];
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

float fInverse(float f) {
    constexpr float DELTA = 6.0f / 29.0f;
    return f > DELTA ? f * f * f : 3.0f * DELTA * DELTA * (f - 4.0f / 29.0f);
}

} // namespace

LabPixel labFromRgb(uint32_t rgb) {
    const Tables& t = tables();
    const float r = t.linear[(rgb >> 16) & 0xFF];
    const float g = t.linear[(rgb >> 8) & 0xFF];
    const float b = t.linear[rgb & 0xFF];
    const float x = float((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / XN);
    const float y = float((0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / YN);
    const float z = float((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / ZN);
    const float fx = t.f(x), fy = t.f(y), fz = t.f(z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

namespace {

struct Linear {
    float r, g, b;
    bool inGamut() const {
        constexpr float LOW = -0.0005f, HIGH = 1.0005f;
        return r >= LOW && r <= HIGH && g >= LOW && g <= HIGH && b >= LOW && b <= HIGH;
    }
};

Linear linearFromLab(float L, float a, float bb) {
    const float fy = (L + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - bb / 200.0f;
    const float x = float(XN) * fInverse(fx);
    const float y = float(YN) * fInverse(fy);
    const float z = float(ZN) * fInverse(fz);
    return {3.2404542f * x - 1.5371385f * y - 0.4985314f * z,
            -0.9692660f * x + 1.8760108f * y + 0.0415560f * z,
            0.0556434f * x - 0.2040259f * y + 1.0572252f * z};
}

uint32_t encode(const Linear& c) {
    const Tables& t = tables();
    return t.encodeChannel(c.r) << 16 | t.encodeChannel(c.g) << 8 | t.encodeChannel(c.b);
}

} // namespace

uint32_t rgbFromLab(const LabPixel& lab) { return encode(linearFromLab(lab.L, lab.a, lab.b)); }

uint32_t rgbFromLabKeepingLightness(const LabPixel& lab) {
    const float L = std::clamp(lab.L, 0.0f, 100.0f);
    Linear c = linearFromLab(L, lab.a, lab.b);
    if (c.inGamut()) return encode(c);
    // The largest share of the chroma (same hue) that the gamut holds at this lightness.
    float low = 0.0f, high = 1.0f;
    for (int i = 0; i < GAMUT_STEPS; ++i) {
        const float k = 0.5f * (low + high);
        if (linearFromLab(L, lab.a * k, lab.b * k).inGamut()) low = k;
        else high = k;
    }
    return encode(linearFromLab(L, lab.a * low, lab.b * low));
}

} // namespace veluna::makeup
