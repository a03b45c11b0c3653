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
// The camera, step by step, in linear light. In the spectral model (the default) each patch is a
// smooth reflectance with its colour under D65, the light a spectrum, and the camera's raw
// responses the sums of light times reflectance times its channels' sensitivities (Spectral.h);
// a daylight-balanced camera multiplies them by fixed gains for D65 white and renders them with
// its colour matrix fitted under D65, a grey-world camera by the gains that make the frame's
// average equal in every channel. In the earlier matrix model the patch's colour under D65 is
// carried to the light by scaling the responses of a sensor space of this tool's own plus a small
// per-patch, per-channel shift that grows with the light's distance from daylight, and the camera
// renders XYZ to sRGB with a fixed daylight balance or grey-world gains in that space. Then, in
// both: exposure, in stops from an auto exposure that holds the card's brightest channel at 62 %
// of the sensor's range (a phone keeping its highlights), vignetting, the clip (colours the
// camera renders outside sRGB lose their negative channels here), the sRGB curve, noise and JPEG.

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
// How the light reaches the camera: Spectral, the light's spectrum times each patch's smooth
// reflectance seen through the camera's channel sensitivities (Spectral.h); Matrix, the earlier
// model of a light as scaled responses of a fixed sensor space plus a per-patch shift.
enum class SceneModel { Spectral, Matrix };
// The spectral camera's channels: a typical broad phone sensor, or the CIE 1931 observer itself
// (a camera that sees as the eye does).
enum class CameraSensors { Phone, Observer };

struct SceneOptions {
    int width = 720, height = 1280;
    std::string light = "daylight";
    double exposureStops = 0;
    WhiteBalance whiteBalance = WhiteBalance::Daylight;
    SceneModel model = SceneModel::Spectral;
    CameraSensors sensors = CameraSensors::Phone;
    uint32_t background = 0x767676;
    uint32_t card = 0xF3F3F2;
    // Light fall-off at the corners (a share of the centre's exposure), noise in 8-bit levels.
    double vignetting = 0.12;
    double noise = 2.0;
    // The largest per-channel shift of a patch's response, reached under tungsten (Matrix only).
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
