#include "catalog/ColorScience.h"

#include <algorithm>
#include <cmath>

namespace veluna::server {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double POW25_7 = 6103515625.0; // 25^7

// D65 reference white, Y normalised to 1.
constexpr double WHITE_X = 0.95047;
constexpr double WHITE_Y = 1.0;
constexpr double WHITE_Z = 1.08883;

double linearise(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The cube root is too steep near zero, so a straight line replaces it below EPS. Both branches
// meet there: cbrt(216/24389) = 6/29, and (8 + 16) / 116 is the same value.
double labF(double t) {
    constexpr double EPS = 216.0 / 24389.0;
    constexpr double KAPPA = 24389.0 / 27.0;
    return t > EPS ? std::cbrt(t) : (KAPPA * t + 16.0) / 116.0;
}

double pow7(double x) {
    double x2 = x * x;
    double x3 = x2 * x;
    return x3 * x3 * x;
}

} // namespace

Rgb hsvToRgb(double hueDegrees, double saturation, double value) {
    double s = std::clamp(saturation, 0.0, 1.0);
    double v = std::clamp(value, 0.0, 1.0);
    double h = std::fmod(hueDegrees, 360.0);
    if (h < 0) h += 360.0;
    double c = v * s;
    double hp = h / 60.0;
    double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hp)) {
    case 0:
        r = c;
        g = x;
        break;
    case 1:
        r = x;
        g = c;
        break;
    case 2:
        g = c;
        b = x;
        break;
    case 3:
        g = x;
        b = c;
        break;
    case 4:
        r = x;
        b = c;
        break;
    default:
        r = c;
        b = x;
        break;
    }
    double m = v - c;
    return {r + m, g + m, b + m};
}

Rgb rgbFromHex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

Lab rgbToLab(const Rgb& rgb) {
    double r = linearise(std::clamp(rgb.r, 0.0, 1.0));
    double g = linearise(std::clamp(rgb.g, 0.0, 1.0));
    double b = linearise(std::clamp(rgb.b, 0.0, 1.0));
    // Each matrix row sums to the matching white coordinate, so white gives fx = fy = fz = 1 and
    // thus L = 100, a = b = 0.
    double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    double fx = labF(x / WHITE_X);
    double fy = labF(y / WHITE_Y);
    double fz = labF(z / WHITE_Z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double ciede2000(const Lab& p, const Lab& q, const DeltaEWeights& w) {
    double c1 = std::hypot(p.a, p.b);
    double c2 = std::hypot(q.a, q.b);
    double cBar7 = pow7((c1 + c2) / 2.0);
    double g = 0.5 * (1.0 - std::sqrt(cBar7 / (cBar7 + POW25_7)));
    double a1 = p.a * (1.0 + g);
    double a2 = q.a * (1.0 + g);
    double c1p = std::hypot(a1, p.b);
    double c2p = std::hypot(a2, q.b);
    double h1p = (a1 == 0 && p.b == 0) ? 0.0 : std::atan2(p.b, a1);
    double h2p = (a2 == 0 && q.b == 0) ? 0.0 : std::atan2(q.b, a2);
    if (h1p < 0) h1p += 2 * PI;
    if (h2p < 0) h2p += 2 * PI;

    double dL = q.L - p.L;
    double dC = c2p - c1p;
    double dh = 0;
    double cProd = c1p * c2p;
    if (cProd != 0) {
        dh = h2p - h1p;
        if (dh > PI) dh -= 2 * PI;
        else if (dh < -PI) dh += 2 * PI;
    }
    double dH = 2.0 * std::sqrt(cProd) * std::sin(dh / 2.0);

    double lBar = (p.L + q.L) / 2.0;
    double cBarP = (c1p + c2p) / 2.0;
    double hBar = h1p + h2p;
    if (cProd != 0) {
        if (std::fabs(h1p - h2p) <= PI) hBar /= 2.0;
        else if (hBar < 2 * PI) hBar = (hBar + 2 * PI) / 2.0;
        else hBar = (hBar - 2 * PI) / 2.0;
    }
    double t = 1.0 - 0.17 * std::cos(hBar - 30 * DEG) + 0.24 * std::cos(2 * hBar) +
               0.32 * std::cos(3 * hBar + 6 * DEG) - 0.20 * std::cos(4 * hBar - 63 * DEG);
    double dTheta = 30 * DEG * std::exp(-std::pow((hBar / DEG - 275.0) / 25.0, 2));
    double cBarP7 = pow7(cBarP);
    double rc = 2.0 * std::sqrt(cBarP7 / (cBarP7 + POW25_7));
    double l50 = (lBar - 50) * (lBar - 50);
    double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    double sc = 1.0 + 0.045 * cBarP;
    double sh = 1.0 + 0.015 * cBarP * t;
    double rt = -std::sin(2 * dTheta) * rc;

    double lt = dL / (w.kL * sl);
    double ct = dC / (w.kC * sc);
    double ht = dH / (w.kH * sh);
    return std::sqrt(std::max(0.0, lt * lt + ct * ct + ht * ht + rt * ct * ht));
}

} // namespace veluna::server
