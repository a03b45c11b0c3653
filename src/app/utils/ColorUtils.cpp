#include "app/utils/ColorUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/types/ColorText.h"
#include "platform/display/BitmapData.h"
#include "platform/display/PixelOps.h"

namespace veluna {

namespace {

struct Channels {
    int r, g, b;
    int max, delta;
};

Channels channels(int r, int g, int b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    const int max = std::max({r, g, b});
    return {r, g, b, max, max - std::min({r, g, b})};
}

// Sixty times the hue sector offset plus the branch's difference, over delta: the hue in degrees
// is numerator / delta. The branch order (red first, then green) decides ties between maxima.
int hueNumerator(const Channels& c) {
    if (c.r == c.max) {
        const int n = 60 * (c.g - c.b);
        // Reds leaning to blue come out negative and are turned by a full circle: 255, 0, 128
        // gives -7680 + 91800 = 84120, and 84120 / 255 is about 329.9 degrees.
        return n < 0 ? n + 360 * c.delta : n;
    }
    if (c.g == c.max) return 120 * c.delta + 60 * (c.b - c.r);
    return 240 * c.delta + 60 * (c.r - c.g);
}

void channelsOf(uint32_t colour, int& r, int& g, int& b) {
    r = int(colour >> 16 & 0xFF);
    g = int(colour >> 8 & 0xFF);
    b = int(colour & 0xFF);
}

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Linear sRGB (D65) to CIE XYZ, and back.
constexpr Mat3 RGB_TO_XYZ = {{{0.4124564, 0.3575761, 0.1804375},
                              {0.2126729, 0.7151522, 0.0721750},
                              {0.0193339, 0.1191920, 0.9503041}}};
constexpr Mat3 XYZ_TO_RGB = {{{3.2404542, -1.5371385, -0.4985314},
                              {-0.9692660, 1.8760108, 0.0415560},
                              {0.0556434, -0.2040259, 1.0572252}}};
// CIE XYZ to the responses in which each adaptation scales: the Bradford cones, the cones of the
// two later colour appearance models (CAT02, CAT16), and the sharpened sensors fitted to keep
// corresponding colours apart under a change of light.
constexpr Mat3 BRADFORD = {
    {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
constexpr Mat3 CAT02 = {
    {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}}};
constexpr Mat3 CAT16 = {{{0.401288, 0.650173, -0.051461},
                         {-0.250268, 1.204414, 0.045854},
                         {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 SHARP = {
    {{1.2694, -0.0988, -0.1706}, {-0.8364, 1.8006, 0.0357}, {0.0297, -0.0315, 1.0018}}};
// The colour matrix of a typical phone camera: its white-balanced raw responses to linear sRGB
// (each row sums to 1, so white stays white). Its inverse carries a rendered picture back to the
// responses in which the camera's own white balance scales.
constexpr Mat3 PHONE_CAMERA = {{{1.70, -0.60, -0.10}, {-0.25, 1.50, -0.25}, {0.05, -0.55, 1.50}}};
// The XYZ of D65 white at luminance 1.
constexpr Vec3 D65 = {0.95047, 1.0, 1.08883};

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

constexpr Mat3 inverse(const Mat3& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2],
                 g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

constexpr Mat3 product(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            for (size_t k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

struct AdaptationSpace {
    Mat3 toward, back;
};

const AdaptationSpace& spaceOf(ColorUtils::Adaptation adaptation) {
    static constexpr AdaptationSpace bradford = {BRADFORD, inverse(BRADFORD)};
    static constexpr AdaptationSpace cat02 = {CAT02, inverse(CAT02)};
    static constexpr AdaptationSpace cat16 = {CAT16, inverse(CAT16)};
    static constexpr AdaptationSpace sharp = {SHARP, inverse(SHARP)};
    static constexpr AdaptationSpace camera = {product(inverse(PHONE_CAMERA), XYZ_TO_RGB),
                                               product(RGB_TO_XYZ, PHONE_CAMERA)};
    switch (adaptation) {
    case ColorUtils::Adaptation::Cat02: return cat02;
    case ColorUtils::Adaptation::Cat16: return cat16;
    case ColorUtils::Adaptation::Sharp: return sharp;
    case ColorUtils::Adaptation::Camera: return camera;
    case ColorUtils::Adaptation::Bradford:
    case ColorUtils::Adaptation::ChannelGains:
    case ColorUtils::Adaptation::Locus: break;
    }
    return bradford;
}

constexpr std::array<ColorUtils::LocusEntry, 8> LOCUS_TABLE = {
    {{2500,
      {1.145387, 1, 0.263593},
      {{{0.457578, 0.260037, 0.631005},
        {-0.442144, 1.431930, 0.282616},
        {0.201496, -0.321502, 4.474851}}}},
     {3000,
      {1.076294, 1, 0.392763},
      {{{0.578551, 0.180031, 0.376176},
        {-0.341466, 1.305788, 0.157168},
        {0.134827, -0.204937, 2.924546}}}},
     {3500,
      {1.033847, 1, 0.521339},
      {{{0.672370, 0.128965, 0.242410},
        {-0.264254, 1.221471, 0.099219},
        {0.088410, -0.130040, 2.162639}}}},
     {4000,
      {1.007292, 1, 0.643761},
      {{{0.747310, 0.094178, 0.160824},
        {-0.202776, 1.161468, 0.066464},
        {0.053721, -0.077757, 1.728086}}}},
     {4500,
      {0.990582, 1, 0.757533},
      {{{0.808410, 0.069371, 0.106006},
        {-0.152626, 1.116850, 0.045329},
        {0.026604, -0.039165, 1.454249}}}},
     {5000,
      {0.980148, 1, 0.861833},
      {{{0.859010, 0.051062, 0.066662},
        {-0.110998, 1.082570, 0.030429},
        {0.004749, -0.009525, 1.269040}}}},
     {5500,
      {0.973803, 1, 0.956716},
      {{{0.901448, 0.037177, 0.037065},
        {-0.075977, 1.055552, 0.019268},
        {-0.013259, 0.013926, 1.137031}}}},
     {6000,
      {0.970161, 1, 1.042681},
      {{{0.937424, 0.026409, 0.014011},
        {-0.046189, 1.033817, 0.010544},
        {-0.028350, 0.032911, 1.039074}}}}}};
// From this temperature up a reference is daylight already.
constexpr double DAYLIGHT_KELVIN = 6500;

// A von Kries step in the Bradford cones that takes `from` to `to` (both XYZ).
Vec3 bradfordStep(const Vec3& xyz, const Vec3& from, const Vec3& to) {
    static constexpr Mat3 back = inverse(BRADFORD);
    const Vec3 f = times(BRADFORD, from), t = times(BRADFORD, to);
    Vec3 cone = times(BRADFORD, xyz);
    for (size_t c = 0; c < 3; ++c) cone[c] *= f[c] > 0 ? t[c] / f[c] : 1;
    return times(back, cone);
}

double toLinear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int toEncoded(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return int(std::lround(e * 255));
}

Vec3 linearOf(uint32_t colour) {
    return {toLinear(int(colour >> 16 & 0xFF)), toLinear(int(colour >> 8 & 0xFF)),
            toLinear(int(colour & 0xFF))};
}

uint32_t encodedOf(const Vec3& linear) {
    return uint32_t(toEncoded(linear[0])) << 16 | uint32_t(toEncoded(linear[1])) << 8 |
           uint32_t(toEncoded(linear[2]));
}

double labF(double t) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16) / 116;
}

} // namespace

uint32_t ColorUtils::averageColor(const BitmapData& image) {
    const size_t count = size_t(image.width()) * size_t(image.height());
    if (image.empty() || count == 0) return 0;
    const uint32_t* pixels = image.data();
    uint64_t sr = 0, sg = 0, sb = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixel::unpremultiply(pixels[i]);
        sr += p >> 16 & 0xFF;
        sg += p >> 8 & 0xFF;
        sb += p & 0xFF;
    }
    return uint32_t((sr / count) << 16 | (sg / count) << 8 | (sb / count));
}

ColorUtils::HSV ColorUtils::convertHSV(int r, int g, int b) {
    const Channels c = channels(r, g, b);
    HSV out;
    out.brightness = c.max / 255.0;
    // Also keeps black away from the division by max: a max of 0 implies a delta of 0.
    if (c.delta == 0) return out;
    out.saturation = double(c.delta) / c.max;
    // One division of exact integers: whole-degree hues come out exactly.
    out.hue = double(hueNumerator(c)) / c.delta;
    return out;
}

ColorUtils::HSV ColorUtils::NUM2HSV(uint32_t colour) {
    int r, g, b;
    channelsOf(colour, r, g, b);
    return convertHSV(r, g, b);
}

ColorUtils::HSV ColorUtils::HEX2HSV(std::string_view colour) {
    return NUM2HSV(colorFromHexText(colour));
}

ColorUtils::WholeHSV ColorUtils::wholeHSV(int r, int g, int b) {
    const Channels c = channels(r, g, b);
    WholeHSV out;
    out.brightness = 100 * c.max / 255;
    if (c.delta == 0) return out;
    out.saturation = 100 * c.delta / c.max;
    // For 0x804020 the numerator is 60 * (64 - 32) = 1920 and delta is 96, which gives exactly 20.
    out.hue = hueNumerator(c) / c.delta; // the numerator is never negative
    return out;
}

ColorUtils::WholeHSV ColorUtils::wholeHSV(uint32_t colour) {
    int r, g, b;
    channelsOf(colour, r, g, b);
    return wholeHSV(r, g, b);
}

bool ColorUtils::BoxLight::dark() const {
    const int r = int(average >> 16 & 0xFF), g = int(average >> 8 & 0xFF), b = int(average & 0xFF);
    return std::max({r, g, b}) < DARK_LEVEL;
}

ColorUtils::BoxLight ColorUtils::boxLight(const BitmapData& image) {
    BoxLight out;
    out.average = averageColor(image);
    const size_t count = size_t(image.width()) * size_t(image.height());
    if (image.empty() || count == 0) return out;
    const uint32_t* pixels = image.data();
    size_t clipped = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixel::unpremultiply(pixels[i]);
        const uint32_t top = std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF});
        if (top >= uint32_t(CLIP_LEVEL)) ++clipped;
    }
    out.clippedShare = double(clipped) / double(count);
    return out;
}

ColorUtils::ReferenceCheck ColorUtils::checkReference(const BoxLight& box, uint32_t white) {
    if (box.clipped()) return ReferenceCheck::Clipped;
    if (luminance(box.average) * DARK_REFERENCE_RATIO < luminance(white))
        return ReferenceCheck::Dark;
    return ReferenceCheck::Usable;
}

uint32_t ColorUtils::correctByReference(uint32_t average, uint32_t reference, uint32_t white,
                                        Adaptation adaptation) {
    const Vec3 ref = linearOf(reference);
    const Vec3 avg = linearOf(average);
    const double targetY = luminance(white);
    Vec3 out;
    if (adaptation == Adaptation::Locus) {
        const Vec3 refXyz = times(RGB_TO_XYZ, ref);
        const double sum = refXyz[0] + refXyz[1] + refXyz[2];
        if (refXyz[1] <= 0 || sum <= 0) return average;
        const double kelvin = correlatedTemperature(refXyz[0] / sum, refXyz[1] / sum);
        // The table's two neighbours, by reciprocal temperature; daylight above the last.
        const auto& table = locus();
        Mat3 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        Vec3 white = D65;
        const double mired = 1e6 / std::clamp(kelvin, table.front().kelvin, DAYLIGHT_KELVIN);
        for (size_t i = 0; i < table.size(); ++i) {
            const bool last = i + 1 == table.size();
            const double lo = 1e6 / table[i].kelvin;
            const double hi = last ? 1e6 / DAYLIGHT_KELVIN : 1e6 / table[i + 1].kelvin;
            if (mired < hi) continue;
            const double t = lo > hi ? (lo - mired) / (lo - hi) : 0;
            for (size_t r = 0; r < 3; ++r) {
                const Vec3 next = last ? m[r] : table[i + 1].toDaylight[r];
                for (size_t c = 0; c < 3; ++c)
                    m[r][c] = table[i].toDaylight[r][c] * (1 - t) + next[c] * t;
                white[r] =
                    table[i].white[r] * (1 - t) + (last ? D65[r] : table[i + 1].white[r]) * t;
            }
            break;
        }
        const Vec3 target = {D65[0] * targetY, targetY, D65[2] * targetY};
        const Vec3 radiator = {white[0] * targetY, targetY, white[2] * targetY};
        Vec3 xyz = times(m, bradfordStep(times(RGB_TO_XYZ, avg), refXyz, radiator));
        xyz = bradfordStep(xyz, times(m, radiator), target);
        return encodedOf(times(XYZ_TO_RGB, xyz));
    }
    if (adaptation == Adaptation::ChannelGains) {
        // A D65 grey has equal linear channels, each its luminance.
        for (size_t c = 0; c < 3; ++c) {
            if (ref[c] <= 0) return average;
            out[c] = avg[c] * targetY / ref[c];
        }
    } else {
        const AdaptationSpace& space = spaceOf(adaptation);
        const Vec3 refCone = times(space.toward, times(RGB_TO_XYZ, ref));
        const Vec3 whiteCone =
            times(space.toward, Vec3{D65[0] * targetY, D65[1] * targetY, D65[2] * targetY});
        Vec3 cone = times(space.toward, times(RGB_TO_XYZ, avg));
        for (size_t c = 0; c < 3; ++c) {
            if (refCone[c] <= 0) return average;
            cone[c] *= whiteCone[c] / refCone[c];
        }
        out = times(XYZ_TO_RGB, times(space.back, cone));
    }
    return encodedOf(out);
}

const std::array<ColorUtils::LocusEntry, 8>& ColorUtils::locus() { return LOCUS_TABLE; }

double ColorUtils::correlatedTemperature(double x, double y) {
    const double n = (x - 0.3320) / (0.1858 - y);
    return ((449 * n + 3525) * n + 6823.3) * n + 5520.33;
}

double ColorUtils::luminance(uint32_t colour) { return times(RGB_TO_XYZ, linearOf(colour))[1]; }

double ColorUtils::chroma(uint32_t colour) {
    const Vec3 xyz = times(RGB_TO_XYZ, linearOf(colour));
    const double fx = labF(xyz[0] / D65[0]), fy = labF(xyz[1]), fz = labF(xyz[2] / D65[2]);
    return std::hypot(500 * (fx - fy), 200 * (fy - fz));
}

} // namespace veluna
