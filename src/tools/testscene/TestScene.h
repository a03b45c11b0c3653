#pragma once
// A colour chart and a white card photographed by a simulated phone camera, for checking the
// capture path: every patch's true colour is known, so what the app captures can be measured
// against it.
//
// The picture is portrait, `width` x `height` pixels (720 x 1280 by default, shown one to one on
// an android-720 capture screen); positions scale with the size. Seven rows of six cells around
// the centre: three rows of patches, the white card across the middle row (under the sampling
// target where the capture screen puts it first), three rows of patches; 36 patches in all (24
// chart colours, then 12 cosmetic shades).
//
// The camera, step by step, in linear light: the patch's colour under daylight (D65) is carried
// to the chosen light by scaling the responses of a sensor space of this tool's own (broader than
// cone responses, unlike either correction the app offers) plus a small per-patch, per-channel
// shift that grows with the light's distance from daylight (reflectances that no 3 x 3 matrix
// maps exactly); the camera renders XYZ to sRGB with a fixed daylight balance, or with grey-world
// auto white balance (one gain per sensor channel that makes the frame's average grey); then
// exposure, in stops from an auto exposure that holds the card's brightest channel at 62 % of the
// sensor's range (a phone keeping its highlights), vignetting, the clip, the sRGB curve, noise and
// JPEG.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/BitmapData.h"
#include "platform/display/Rect.h"

namespace veluna::testscene {

struct Light {
    std::string name;
    double x, y; // CIE 1931 chromaticity of the light's white
};

// Daylight (D65), D50, cool-white fluorescent, tungsten (A) and a 4000 K LED.
const std::vector<Light>& lights();
// One of lights() by name; daylight when there is none of that name.
const Light& light(const std::string& name);

struct Patch {
    std::string name;
    uint32_t color; // sRGB under daylight
    Rect box;       // in picture pixels
};

enum class WhiteBalance { Daylight, GreyWorld };

struct SceneOptions {
    int width = 720, height = 1280;
    std::string light = "daylight";
    double exposureStops = 0;
    WhiteBalance whiteBalance = WhiteBalance::Daylight;
    uint32_t background = 0x767676;
    uint32_t card = 0xF3F3F2;
    // Light fall-off at the corners (a share of the centre's exposure), noise in 8-bit levels.
    double vignetting = 0.12;
    double noise = 2.0;
    // The largest per-channel shift of a patch's response, reached under tungsten.
    double metamerism = 0.03;
    int jpegQuality = 92; // 0 keeps the picture unencoded
    uint32_t seed = 1;
};

struct Scene {
    BitmapData picture{1, 1, Transparency::Opaque, 0xFF000000};
    std::vector<Patch> patches;
    Rect card;
};

// The 36 patches' names and colours, in the picture's order.
const std::vector<Patch>& chart();
Scene render(const SceneOptions& options);
// The picture as the JPEG a camera writes (PNG when jpegQuality is 0).
std::vector<uint8_t> encode(const Scene& scene, const SceneOptions& options);

} // namespace veluna::testscene
