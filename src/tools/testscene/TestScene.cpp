#include "tools/testscene/TestScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "platform/display/ImageCodec.h"
#include "tools/testscene/Spectral.h"

namespace veluna::testscene {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr Mat3 RGB_TO_XYZ = {{{0.4124564, 0.3575761, 0.1804375},
                              {0.2126729, 0.7151522, 0.0721750},
                              {0.0193339, 0.1191920, 0.9503041}}};
// The sensor space in which a light scales the responses: a camera-like set, between cone
// responses and the display primaries.
constexpr Mat3 SENSOR = {{{0.6 * 0.8951 + 0.4 * 3.2404542, 0.6 * 0.2664 - 0.4 * 1.5371385,
                           -0.6 * 0.1614 - 0.4 * 0.4985314},
                          {-0.6 * 0.7502 - 0.4 * 0.9692660, 0.6 * 1.7135 + 0.4 * 1.8760108,
                           0.6 * 0.0367 + 0.4 * 0.0415560},
                          {0.6 * 0.0389 + 0.4 * 0.0556434, -0.6 * 0.0685 - 0.4 * 0.2040259,
                           0.6 * 1.0296 + 0.4 * 1.0572252}}};
constexpr double D65_X = 0.31271, D65_Y = 0.32902;
constexpr double A_X = 0.44757, A_Y = 0.40745;
// The card's brightest channel in the camera's linear output at exposure 0.
constexpr double CARD_LEVEL = 0.62;

// Picture layout at 720 x 1280: cell pitch, patch size, the middle row's centre.
constexpr double REF_W = 720, REF_H = 1280;
constexpr double PITCH_X = 68, PITCH_Y = 72, PATCH = 60, CENTRE_X = 280, CENTRE_Y = 640;

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 inverse(const Mat3& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2],
                 g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

double toLinear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double toEncoded(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

Vec3 xyzOf(uint32_t colour) {
    return times(RGB_TO_XYZ, {toLinear(int(colour >> 16 & 0xFF)), toLinear(int(colour >> 8 & 0xFF)),
                              toLinear(int(colour & 0xFF))});
}

Vec3 whiteXyz(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

// A repeatable shift in [-1, 1] for a patch and a channel.
double shiftOf(size_t patch, size_t channel) {
    uint32_t h = uint32_t(patch * 2654435761u) ^ uint32_t(channel * 40503u + 0x9E3779B9u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return (h % 2001) / 1000.0 - 1.0;
}

// Linear camera RGB (before white balance gains and exposure) of a surface of daylight colour
// `colour` under `light`; `patch` names the surface's own shift, none for a negative index.
Vec3 cameraLinear(uint32_t colour, const Light& light, long patch, double metamerism) {
    static const Mat3 sensorInverse = inverse(SENSOR);
    static const Mat3 xyzToRgb = inverse(RGB_TO_XYZ);
    const Vec3 toLight = times(SENSOR, whiteXyz(light.x, light.y));
    const Vec3 fromDay = times(SENSOR, whiteXyz(D65_X, D65_Y));
    const double distance =
        std::hypot(light.x - D65_X, light.y - D65_Y) / std::hypot(A_X - D65_X, A_Y - D65_Y);
    Vec3 s = times(SENSOR, xyzOf(colour));
    for (size_t c = 0; c < 3; ++c) {
        s[c] *= toLight[c] / fromDay[c];
        if (patch >= 0) s[c] *= 1 + metamerism * distance * shiftOf(size_t(patch), c);
    }
    return times(xyzToRgb, times(sensorInverse, s));
}

const spectral::Camera& cameraOf(CameraSensors sensors) {
    static const spectral::Camera phone(spectral::phoneSensors());
    static const spectral::Camera cie(spectral::observer());
    return sensors == CameraSensors::Observer ? cie : phone;
}

} // namespace

const std::vector<Light>& lights() {
    static const std::vector<Light> all = {{"daylight", D65_X, D65_Y},
                                           {"d50", 0.34567, 0.35850},
                                           {"fluorescent", 0.37208, 0.37529},
                                           {"tungsten", A_X, A_Y},
                                           {"led4000", 0.38051, 0.37683}};
    return all;
}

const Light& light(const std::string& name) {
    for (const Light& l : lights())
        if (l.name == name) return l;
    return lights().front();
}

const std::vector<Patch>& chart() {
    static const std::vector<Patch> patches = {
        {"deep brown", 0x6B4A3A, {}}, {"tan", 0xC9A27E, {}},        {"sky", 0x6F8FB8, {}},
        {"leaf", 0x5E7D3E, {}},       {"lavender", 0x9389C4, {}},   {"aqua", 0x5FC2B0, {}},
        {"orange", 0xE0782A, {}},     {"indigo", 0x4457A8, {}},     {"coral", 0xD45A5E, {}},
        {"plum", 0x5B3470, {}},       {"lime", 0xA4C43C, {}},       {"amber", 0xE8AA2C, {}},
        {"navy", 0x2E3A8C, {}},       {"green", 0x3E9A4E, {}},      {"red", 0xB8303A, {}},
        {"yellow", 0xEACB2A, {}},     {"magenta", 0xC25398, {}},    {"teal", 0x1088A8, {}},
        {"white", 0xF3F3F2, {}},      {"light grey", 0xC9C9C8, {}}, {"grey", 0xA1A1A0, {}},
        {"mid grey", 0x7A7A79, {}},   {"dark grey", 0x545454, {}},  {"black", 0x343434, {}},
        {"berry", 0x81202C, {}},      {"cherry", 0xA8323E, {}},     {"rose", 0xC8385C, {}},
        {"pink", 0xE26D7A, {}},       {"nude rose", 0xB5655A, {}},  {"cocoa", 0x8C4A3C, {}},
        {"fair", 0xF0C8A8, {}},       {"light", 0xE0B090, {}},      {"medium", 0xC89070, {}},
        {"tan skin", 0xA86E50, {}},   {"deep", 0x7C4E34, {}},       {"rich", 0x5A3626, {}},
    };
    return patches;
}

Scene render(const SceneOptions& o) {
    Scene scene;
    const int w = std::max(16, o.width), h = std::max(16, o.height);
    const double sx = w / REF_W, sy = h / REF_H;
    const Light& l = light(o.light);

    // Layout: rows -3..3 around the centre; row 0 is the card.
    scene.patches = chart();
    size_t next = 0;
    for (int row = -3; row <= 3; ++row) {
        const double cy = (CENTRE_Y + row * PITCH_Y) * sy;
        if (row == 0) {
            const double left = (CENTRE_X - 2.5 * PITCH_X - PATCH / 2) * sx;
            scene.card = {left, cy - PATCH / 2 * sy, (5 * PITCH_X + PATCH) * sx, PATCH * sy};
            continue;
        }
        for (int col = 0; col < 6; ++col, ++next) {
            const double cx = (CENTRE_X + (col - 2.5) * PITCH_X) * sx;
            scene.patches[next].box = {cx - PATCH / 2 * sx, cy - PATCH / 2 * sy, PATCH * sx,
                                       PATCH * sy};
        }
    }

    // Each surface's linear camera response, before exposure.
    Vec3 background, card;
    std::vector<Vec3> patch(scene.patches.size());
    const double total = double(w) * h;
    // The frame's average of per-surface values, weighted by area.
    auto frameAverage = [&](const Vec3& back, const Vec3& cardValue, const std::vector<Vec3>& v) {
        const double cardArea = scene.card.width * scene.card.height;
        double patchArea = 0;
        Vec3 sum{};
        for (size_t i = 0; i < v.size(); ++i) {
            const double a = scene.patches[i].box.width * scene.patches[i].box.height;
            patchArea += a;
            for (size_t c = 0; c < 3; ++c) sum[c] += v[i][c] * a;
        }
        for (size_t c = 0; c < 3; ++c)
            sum[c] += cardValue[c] * cardArea + back[c] * (total - cardArea - patchArea);
        return sum;
    };
    if (o.model == SceneModel::Spectral) {
        const spectral::Camera& camera = cameraOf(o.sensors);
        const spectral::Spectrum& lightPower = spectral::lightSpectrum(l.name);
        const Vec3 backRaw = camera.raw(lightPower, spectral::reflectanceOf(o.background));
        const Vec3 cardRaw = camera.raw(lightPower, spectral::reflectanceOf(o.card));
        std::vector<Vec3> raw(patch.size());
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = camera.raw(lightPower, spectral::reflectanceOf(scene.patches[i].color));
        Vec3 gains = camera.daylightGains();
        if (o.whiteBalance == WhiteBalance::GreyWorld) {
            // One gain per raw channel that makes the frame's average equal in every channel,
            // which the colour matrix (each row summing to 1) renders grey.
            const Vec3 sum = frameAverage(backRaw, cardRaw, raw);
            for (size_t c = 0; c < 3; ++c) gains[c] = sum[c] > 0 ? 1 / sum[c] : gains[c];
        }
        background = camera.render(backRaw, gains);
        card = camera.render(cardRaw, gains);
        for (size_t i = 0; i < raw.size(); ++i) patch[i] = camera.render(raw[i], gains);
    } else {
        background = cameraLinear(o.background, l, -1, 0);
        card = cameraLinear(o.card, l, -1, 0);
        for (size_t i = 0; i < patch.size(); ++i)
            patch[i] = cameraLinear(scene.patches[i].color, l, long(i), o.metamerism);
    }

    if (o.model == SceneModel::Matrix && o.whiteBalance == WhiteBalance::GreyWorld) {
        // The frame's average made grey by one gain per sensor channel, as a camera balances its
        // raw responses before rendering them.
        static const Mat3 toSensor = [] {
            Mat3 m{};
            for (size_t i = 0; i < 3; ++i)
                for (size_t j = 0; j < 3; ++j)
                    for (size_t k = 0; k < 3; ++k) m[i][j] += SENSOR[i][k] * RGB_TO_XYZ[k][j];
            return m;
        }();
        static const Mat3 fromSensor = inverse(toSensor);
        std::vector<Vec3> patchSensor(patch.size());
        for (size_t i = 0; i < patch.size(); ++i) patchSensor[i] = times(toSensor, patch[i]);
        const Vec3 sum =
            frameAverage(times(toSensor, background), times(toSensor, card), patchSensor);
        const Vec3 white = times(toSensor, {1, 1, 1});
        Vec3 gains{};
        for (size_t c = 0; c < 3; ++c)
            gains[c] = sum[c] > 0 ? white[c] * (sum[0] + sum[1] + sum[2]) /
                                        (white[0] + white[1] + white[2]) / sum[c]
                                  : 1;
        auto balance = [&](Vec3& rgb) {
            Vec3 v = times(toSensor, rgb);
            for (size_t c = 0; c < 3; ++c) v[c] *= gains[c];
            rgb = times(fromSensor, v);
        };
        balance(background);
        balance(card);
        for (Vec3& v : patch) balance(v);
    }
    // Auto exposure keeps the highlights: the card's brightest channel at CARD_LEVEL. The
    // exposure setting moves it from there.
    const double cardTop = std::max({card[0], card[1], card[2]});
    const double exposure = CARD_LEVEL / std::max(cardTop, 1e-6) * std::pow(2.0, o.exposureStops);

    std::mt19937 random(o.seed);
    std::normal_distribution<double> noise(0.0, std::max(0.0, o.noise));
    BitmapData picture(w, h, Transparency::Opaque, 0xFF000000);
    const double cx = w / 2.0, cy = h / 2.0, corner = std::hypot(cx, cy);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Vec3* surface = &background;
            const Point p{x + 0.5, y + 0.5};
            if (scene.card.contains(p)) surface = &card;
            else
                for (size_t i = 0; i < patch.size(); ++i)
                    if (scene.patches[i].box.contains(p)) {
                        surface = &patch[i];
                        break;
                    }
            const double r = std::hypot(p.x - cx, p.y - cy) / corner;
            const double k = exposure * (1 - o.vignetting * r * r);
            uint32_t argb = 0xFF000000;
            for (size_t c = 0; c < 3; ++c) {
                const double level =
                    toEncoded((*surface)[c] * k) + (o.noise > 0 ? noise(random) : 0.0);
                argb |= uint32_t(std::clamp(std::lround(level), 0L, 255L)) << (16 - 8 * c);
            }
            picture.setPixel32(x, y, argb);
        }
    }
    scene.picture = std::move(picture);
    return scene;
}

std::vector<uint8_t> encode(const Scene& scene, const SceneOptions& options) {
    auto bytes = options.jpegQuality > 0
                     ? ImageCodec::encodeJpeg(scene.picture, options.jpegQuality)
                     : ImageCodec::encodePng(scene.picture);
    return bytes ? std::move(bytes).value() : std::vector<uint8_t>{};
}

} // namespace veluna::testscene
