#include "tools/testscene/Spectral.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace veluna::testscene::spectral {

namespace {

using Mat3 = std::array<Vec3, 3>;

constexpr Mat3 RGB_TO_XYZ = {{{0.4124564, 0.3575761, 0.1804375},
                              {0.2126729, 0.7151522, 0.0721750},
                              {0.0193339, 0.1191920, 0.9503041}}};
constexpr Mat3 XYZ_TO_RGB = {{{3.2404542, -1.5371385, -0.4985314},
                              {-0.9692660, 1.8760108, 0.0415560},
                              {0.0556434, -0.2040259, 1.0572252}}};
constexpr Vec3 D65_WHITE = {0.95047, 1.0, 1.08883};

// The CIE daylight model's mean (S0) and first two characteristic vectors (S1, S2), 380 to 730 nm
// in steps of 10 nm.
constexpr std::array<double, 36> S0 = {
    63.4,  65.8,  94.8,  104.8, 105.9, 96.8,  113.9, 125.6, 125.5, 121.3, 121.3, 113.5,
    113.1, 110.8, 106.5, 108.8, 105.3, 104.4, 100.0, 96.0,  95.1,  89.1,  90.5,  90.3,
    88.4,  84.0,  85.1,  81.9,  82.6,  84.9,  81.3,  71.9,  74.3,  76.4,  63.3,  71.7};
constexpr std::array<double, 36> S1 = {
    38.5, 35.0, 43.4,  46.3,  43.9,  37.1,  36.7,  35.9,  32.6,  27.9,  24.3,  20.1,
    16.2, 13.2, 8.6,   6.1,   4.2,   1.9,   0.0,   -1.6,  -3.5,  -3.5,  -5.8,  -7.2,
    -8.6, -9.5, -10.9, -10.7, -12.0, -14.0, -13.6, -12.0, -13.3, -12.9, -10.6, -11.6};
constexpr std::array<double, 36> S2 = {3.0,  1.2,  -1.1, -0.5, -0.7, -1.2, -2.6, -2.9, -2.8,
                                       -2.6, -2.6, -1.8, -1.5, -1.3, -1.2, -1.0, -0.5, -0.3,
                                       0.0,  0.2,  0.5,  2.1,  3.2,  4.1,  4.7,  5.1,  6.7,
                                       7.3,  8.6,  9.8,  10.2, 8.3,  9.6,  8.5,  7.0,  7.6};

// The light sources' colour temperatures: D65 and D50 are the daylight model at 6504 K and
// 5003 K (6500 and 5000 on the scale of the old radiation constant); A is 2856 K.
constexpr double D65_KELVIN = 6504, D50_KELVIN = 5003, TUNGSTEN_KELVIN = 2856;
constexpr double FLUORESCENT_X = 0.37208, FLUORESCENT_Y = 0.37529;
constexpr double LED_X = 0.38051, LED_Y = 0.37683;

// A Gaussian lobe with one width below its peak and another above it.
double lobe(double nm, double peak, double below, double above) {
    const double t = (nm - peak) / (nm < peak ? below : above);
    return std::exp(-0.5 * t * t);
}

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

double toLinear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Solves a x = b by Gaussian elimination with partial pivoting; a is n x n, row-major.
std::vector<double> solve(std::vector<double> a, std::vector<double> b) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
        if (pivot != col) {
            for (size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
            std::swap(b[col], b[pivot]);
        }
        const double p = a[col * n + col];
        if (std::abs(p) < 1e-300) continue;
        for (size_t r = col + 1; r < n; ++r) {
            const double f = a[r * n + col] / p;
            if (f == 0) continue;
            for (size_t c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
            b[r] -= f * b[col];
        }
    }
    std::vector<double> x(n, 0.0);
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t c = i + 1; c < n; ++c) s -= a[i * n + c] * x[c];
        const double p = a[i * n + i];
        x[i] = std::abs(p) < 1e-300 ? 0 : s / p;
    }
    return x;
}

// A line of `power` (in the spectrum's units times nm) at `nm`, shared between the two nearest
// samples.
void addLine(Spectrum& s, double nm, double power) {
    const double at = (nm - FIRST_NM) / STEP_NM;
    const auto i = size_t(std::floor(at));
    const double f = at - double(i);
    if (i + 1 >= SAMPLES) return;
    s[i] += power / STEP_NM * (1 - f);
    s[i + 1] += power / STEP_NM * f;
}

std::pair<double, double> chromaticity(const Spectrum& light) {
    const Vec3 w = whiteOf(light);
    const double sum = w[0] + w[1] + w[2];
    return {w[0] / sum, w[1] / sum};
}

// The two parameters (p, q) for which `make(p, q)` has chromaticity (x, y): the nearest point of a
// grid over p in [pLow, pHigh] (logarithmic) and q in [qLow, qHigh], then Newton's method with a
// numerical Jacobian, its steps kept inside the grid.
template <class Make>
Spectrum matchChromaticity(Make make, double pLow, double pHigh, double qLow, double qHigh,
                           double x, double y) {
    auto miss = [&](double p, double q) {
        const auto [x0, y0] = chromaticity(make(p, q));
        return std::hypot(x0 - x, y0 - y);
    };
    double p = pLow, q = qLow, best = miss(p, q);
    for (int i = 0; i <= 60; ++i)
        for (int j = 0; j <= 60; ++j) {
            const double pi = pLow * std::pow(pHigh / pLow, i / 60.0);
            const double qj = qLow + (qHigh - qLow) * j / 60.0;
            const double m = miss(pi, qj);
            if (m < best) std::tie(best, p, q) = std::tuple{m, pi, qj};
        }
    for (int i = 0; i < 30 && best > 1e-7; ++i) {
        const auto [x0, y0] = chromaticity(make(p, q));
        const double ex = x0 - x, ey = y0 - y;
        const double dp = 1e-5 * p, dq = 1e-4;
        const auto [xp, yp] = chromaticity(make(p + dp, q));
        const auto [xq, yq] = chromaticity(make(p, q + dq));
        const double a = (xp - x0) / dp, b = (xq - x0) / dq, c = (yp - y0) / dp, d = (yq - y0) / dq;
        const double det = a * d - b * c;
        if (std::abs(det) < 1e-300) break;
        p = std::clamp(p - (d * ex - b * ey) / det, pLow, pHigh);
        q = std::clamp(q - (a * ey - c * ex) / det, qLow, qHigh);
        best = miss(p, q);
    }
    return make(p, q);
}

// The light scaled to luminance 1.
Spectrum normalised(Spectrum s) {
    Spectrum one;
    one.fill(1.0);
    const double luminance = respond(s, one, observer())[1];
    if (luminance > 0)
        for (double& v : s) v /= luminance;
    return s;
}

} // namespace

double wavelength(size_t sample) { return FIRST_NM + STEP_NM * double(sample); }

Spectrum planck(double kelvin) {
    // Relative spectral radiance: lambda^-5 / (exp(c2 / (lambda T)) - 1), c2 = 1.4388e7 nm K.
    Spectrum s;
    for (size_t i = 0; i < SAMPLES; ++i) {
        const double nm = wavelength(i);
        s[i] = std::pow(560.0 / nm, 5) / std::expm1(1.4388e7 / (nm * kelvin));
    }
    return normalised(s);
}

Spectrum daylight(double kelvin) {
    // The daylight locus: x from the temperature, y from x; then the weights of S1 and S2.
    const double t = kelvin, t2 = t * t, t3 = t2 * t;
    const double x = t <= 7000 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                               : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
    const double y = -3.000 * x * x + 2.870 * x - 0.275;
    const double m = 0.0241 + 0.2562 * x - 0.7341 * y;
    const double m1 = (-1.3515 - 1.7703 * x + 5.9114 * y) / m;
    const double m2 = (0.0300 - 31.4424 * x + 30.0717 * y) / m;
    Spectrum s;
    for (size_t i = 0; i < SAMPLES; ++i) {
        const size_t j = i / 2;
        const double f = (i % 2) * 0.5;
        auto at = [&](const std::array<double, 36>& v) {
            return j + 1 < v.size() ? v[j] * (1 - f) + v[j + 1] * f : v[j];
        };
        s[i] = at(S0) + m1 * at(S1) + m2 * at(S2);
    }
    return normalised(s);
}

Spectrum coolWhiteFluorescent() {
    // The halophosphate's blue band (weight p) and its orange band (peak q); the mercury lines
    // in the orange band's peak power times nm.
    auto make = [](double p, double q) {
        Spectrum s;
        for (size_t i = 0; i < SAMPLES; ++i) {
            const double nm = wavelength(i);
            s[i] = p * lobe(nm, 480, 35, 35) + lobe(nm, q, 45, 50);
        }
        addLine(s, 404.7, 1.5);
        addLine(s, 435.8, 5.0);
        addLine(s, 546.1, 6.0);
        addLine(s, 577.0, 1.2);
        addLine(s, 579.1, 1.2);
        return s;
    };
    return normalised(matchChromaticity(make, 0.01, 10, 560, 620, FLUORESCENT_X, FLUORESCENT_Y));
}

Spectrum whiteLed4000() {
    // A blue pump of weight p at 450 nm (about 24 nm wide at half power) and a phosphor peaking at
    // q with its long tail toward the red.
    auto make = [](double p, double q) {
        Spectrum s;
        for (size_t i = 0; i < SAMPLES; ++i) {
            const double nm = wavelength(i);
            s[i] = p * lobe(nm, 450, 10, 10) + lobe(nm, q, 45, 70);
        }
        return s;
    };
    return normalised(matchChromaticity(make, 0.01, 10, 540, 620, LED_X, LED_Y));
}

const Spectrum& lightSpectrum(const std::string& name) {
    static const std::map<std::string, Spectrum> all = {{"daylight", daylight(D65_KELVIN)},
                                                        {"d50", daylight(D50_KELVIN)},
                                                        {"fluorescent", coolWhiteFluorescent()},
                                                        {"tungsten", planck(TUNGSTEN_KELVIN)},
                                                        {"led4000", whiteLed4000()}};
    const auto it = all.find(name);
    return it == all.end() ? all.at("daylight") : it->second;
}

const Sensors& observer() {
    static const Sensors s = [] {
        Sensors o;
        for (size_t i = 0; i < SAMPLES; ++i) {
            const double nm = wavelength(i);
            o[0][i] = 1.056 * lobe(nm, 599.8, 37.9, 31.0) + 0.362 * lobe(nm, 442.0, 16.0, 26.7) -
                      0.065 * lobe(nm, 501.1, 20.4, 26.2);
            o[1][i] = 0.821 * lobe(nm, 568.8, 46.9, 40.5) + 0.286 * lobe(nm, 530.9, 16.3, 31.1);
            o[2][i] = 1.217 * lobe(nm, 437.0, 11.8, 36.0) + 0.681 * lobe(nm, 459.0, 26.0, 13.8);
        }
        return o;
    }();
    return s;
}

const Sensors& phoneSensors() {
    static const Sensors s = [] {
        Sensors o;
        for (size_t i = 0; i < SAMPLES; ++i) {
            const double nm = wavelength(i);
            // The red channel falls steeply past its peak where the infrared filter cuts in.
            o[0][i] = lobe(nm, 610, 30, 22);
            o[1][i] = lobe(nm, 540, 35, 40);
            o[2][i] = lobe(nm, 460, 22, 35);
        }
        return o;
    }();
    return s;
}

Vec3 respond(const Spectrum& light, const Spectrum& reflectance, const Sensors& sensors) {
    Vec3 out{};
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < SAMPLES; ++i) out[c] += light[i] * reflectance[i] * sensors[c][i];
    return out;
}

Vec3 whiteOf(const Spectrum& light) {
    Spectrum one;
    one.fill(1.0);
    Vec3 w = respond(light, one, observer());
    const double y = w[1] > 0 ? w[1] : 1;
    for (double& v : w) v /= y;
    return w;
}

Vec3 xyzUnderD65(const Spectrum& reflectance) {
    static const Spectrum& d65 = lightSpectrum("daylight");
    static const Vec3 white = [] {
        Spectrum one;
        one.fill(1.0);
        return respond(d65, one, observer());
    }();
    Vec3 xyz = respond(d65, reflectance, observer());
    for (size_t c = 0; c < 3; ++c) xyz[c] *= D65_WHITE[c] / white[c];
    return xyz;
}

Spectrum reflectanceOf(uint32_t colour) {
    static std::map<uint32_t, Spectrum> cache;
    if (const auto it = cache.find(colour); it != cache.end()) return it->second;
    const Vec3 target =
        times(RGB_TO_XYZ, {toLinear(int(colour >> 16 & 0xFF)), toLinear(int(colour >> 8 & 0xFF)),
                           toLinear(int(colour & 0xFF))});
    // The rows of xyzUnderD65 as weights of the samples.
    std::array<Spectrum, 3> a{};
    for (size_t i = 0; i < SAMPLES; ++i) {
        Spectrum unit{};
        unit[i] = 1;
        const Vec3 v = xyzUnderD65(unit);
        for (size_t c = 0; c < 3; ++c) a[c][i] = v[c];
    }
    // Least squared slope (plus a trace of the squared value, which keeps the system regular),
    // subject to the three colour equations; samples that leave [0, 1] are held at the bound they
    // crossed and the rest solved again, until none does.
    std::vector<int> held(SAMPLES, -1); // -1 free, else the bound's value
    Spectrum r{};
    for (int round = 0; round <= SAMPLES; ++round) {
        std::vector<size_t> free;
        for (size_t i = 0; i < SAMPLES; ++i)
            if (held[i] < 0) free.push_back(i);
        const size_t n = free.size() + 3;
        std::vector<double> m(n * n, 0.0), b(n, 0.0);
        std::vector<long> index(SAMPLES, -1);
        for (size_t k = 0; k < free.size(); ++k) index[free[k]] = long(k);
        auto slope = [&](size_t i, size_t j) { // adds (r_i - r_j)^2
            const long ki = index[i], kj = index[j];
            if (ki >= 0) m[size_t(ki) * n + size_t(ki)] += 1;
            if (kj >= 0) m[size_t(kj) * n + size_t(kj)] += 1;
            if (ki >= 0 && kj >= 0) {
                m[size_t(ki) * n + size_t(kj)] -= 1;
                m[size_t(kj) * n + size_t(ki)] -= 1;
            }
            if (ki >= 0 && kj < 0) b[size_t(ki)] += held[j];
            if (kj >= 0 && ki < 0) b[size_t(kj)] += held[i];
        };
        for (size_t i = 0; i + 1 < SAMPLES; ++i) slope(i, i + 1);
        for (size_t k = 0; k < free.size(); ++k) m[k * n + k] += 1e-6;
        for (size_t c = 0; c < 3; ++c) {
            double rest = target[c];
            for (size_t i = 0; i < SAMPLES; ++i)
                if (held[i] >= 0) rest -= a[c][i] * held[i];
            for (size_t k = 0; k < free.size(); ++k) {
                m[(free.size() + c) * n + k] = a[c][free[k]];
                m[k * n + free.size() + c] = a[c][free[k]];
            }
            b[free.size() + c] = rest;
        }
        const std::vector<double> x = solve(std::move(m), std::move(b));
        bool inside = true;
        for (size_t i = 0; i < SAMPLES; ++i) r[i] = held[i] >= 0 ? held[i] : x[size_t(index[i])];
        for (size_t i = 0; i < SAMPLES; ++i)
            if (held[i] < 0 && (r[i] < 0 || r[i] > 1)) {
                held[i] = r[i] < 0 ? 0 : 1;
                inside = false;
            }
        if (inside || free.size() <= 3) break;
    }
    for (double& v : r) v = std::clamp(v, 0.0, 1.0);
    cache[colour] = r;
    return r;
}

const std::vector<Spectrum>& trainingReflectances() {
    static const std::vector<Spectrum> all = [] {
        std::vector<Spectrum> out;
        auto add = [&](auto shape) {
            Spectrum s;
            for (size_t i = 0; i < SAMPLES; ++i) s[i] = shape(wavelength(i));
            out.push_back(s);
        };
        for (double c = 400; c <= 700; c += 25)
            for (double w : {25.0, 50.0, 90.0})
                add([&](double nm) { return 0.1 + 0.8 * lobe(nm, c, w, w); });
        for (double c = 420; c <= 680; c += 20) {
            add([&](double nm) { return 0.1 + 0.8 / (1 + std::exp(-(nm - c) / 15)); });
            add([&](double nm) { return 0.1 + 0.8 / (1 + std::exp((nm - c) / 15)); });
        }
        for (double level : {0.2, 0.5, 0.9}) add([&](double) { return level; });
        return out;
    }();
    return all;
}

std::array<Vec3, 3> planckToDaylight(double kelvin) {
    const Spectrum light = planck(kelvin);
    Spectrum one;
    one.fill(1.0);
    const double y = respond(light, one, observer())[1];
    auto under = [&](const Spectrum& r) {
        Vec3 v = respond(light, r, observer());
        for (double& c : v) c /= y;
        return v;
    };
    const Vec3 white = under(one);
    // Normal equations a m = b per row; the white constraint m . white = D65 by a Lagrange
    // multiplier: m = m0 - a^-1 white (m0 . white - d) / (white . a^-1 white).
    Mat3 a{};
    std::array<Vec3, 3> b{};
    for (const Spectrum& r : trainingReflectances()) {
        const Vec3 s = under(r), d = xyzUnderD65(r);
        for (size_t i = 0; i < 3; ++i) {
            for (size_t j = 0; j < 3; ++j) a[i][j] += s[i] * s[j];
            for (size_t row = 0; row < 3; ++row) b[row][i] += s[i] * d[row];
        }
    }
    const std::vector<double> flat = {a[0][0], a[0][1], a[0][2], a[1][0], a[1][1],
                                      a[1][2], a[2][0], a[2][1], a[2][2]};
    const std::vector<double> aw = solve(flat, {white[0], white[1], white[2]});
    const double waw = white[0] * aw[0] + white[1] * aw[1] + white[2] * aw[2];
    std::array<Vec3, 3> m{};
    for (size_t row = 0; row < 3; ++row) {
        const std::vector<double> m0 = solve(flat, {b[row][0], b[row][1], b[row][2]});
        const double miss = m0[0] * white[0] + m0[1] * white[1] + m0[2] * white[2] - D65_WHITE[row];
        for (size_t i = 0; i < 3; ++i) m[row][i] = m0[i] - aw[i] * miss / waw;
    }
    return m;
}

Camera::Camera(const Sensors& sensors) : _sensors(sensors) {
    Spectrum one;
    one.fill(1.0);
    const Spectrum& d65 = lightSpectrum("daylight");
    const Vec3 white = respond(d65, one, sensors);
    for (size_t c = 0; c < 3; ++c) _daylightGains[c] = 1 / white[c];
    // Row by row, m = (p, q, 1 - p - q): least squares on (u0 - u2, u1 - u2) against t - u2.
    std::vector<Vec3> raw, truth;
    for (const Spectrum& r : trainingReflectances()) {
        Vec3 u = respond(d65, r, sensors);
        for (size_t c = 0; c < 3; ++c) u[c] *= _daylightGains[c];
        raw.push_back(u);
        truth.push_back(times(XYZ_TO_RGB, xyzUnderD65(r)));
    }
    for (size_t row = 0; row < 3; ++row) {
        double aa = 0, ab = 0, bb = 0, at = 0, bt = 0;
        for (size_t k = 0; k < raw.size(); ++k) {
            const double a = raw[k][0] - raw[k][2], b = raw[k][1] - raw[k][2],
                         t = truth[k][row] - raw[k][2];
            aa += a * a;
            ab += a * b;
            bb += b * b;
            at += a * t;
            bt += b * t;
        }
        const double det = aa * bb - ab * ab;
        const double p = (at * bb - bt * ab) / det, q = (aa * bt - ab * at) / det;
        _matrix[row] = {p, q, 1 - p - q};
    }
}

Vec3 Camera::raw(const Spectrum& light, const Spectrum& reflectance) const {
    return respond(light, reflectance, _sensors);
}

Vec3 Camera::render(const Vec3& raw, const Vec3& gains) const {
    Vec3 balanced{};
    for (size_t c = 0; c < 3; ++c) balanced[c] = raw[c] * gains[c];
    return times(_matrix, balanced);
}

} // namespace veluna::testscene::spectral
