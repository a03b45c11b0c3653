#pragma once
// What the app derives from the device's screen, in one place: whether the screen is widescreen,
// the bar height, the swatch unit, and the camera and tracker sizes. The root sets
// Model::isWidescreen from the first and the main view sets Model::navHeight and Model::swatchSize
// from the others.

#include <algorithm>

namespace veluna::ScreenMetrics {

// Height-to-width ratios strictly between these are the 4:3-like screens; every other shape
// (and a screen without a width) is widescreen.
constexpr double NARROW_RATIO_MIN = 1.25;
constexpr double NARROW_RATIO_MAX = 1.35;
// The bar height never exceeds this, in inches.
constexpr double MAX_NAV_HEIGHT = 0.5;

inline bool isWidescreen(double width, double height) {
    if (!(width > 0)) return true;
    const double ratio = height / width;
    return !(ratio > NARROW_RATIO_MIN && ratio < NARROW_RATIO_MAX);
}

// The bar height in inches for a full screen width in pixels at a screen DPI: the smaller of
// MAX_NAV_HEIGHT and width / 5 / dpi x 0.75.
inline double navHeightFor(double screenWidth, double dpi) {
    if (!(dpi > 0)) return MAX_NAV_HEIGHT;
    return std::min(MAX_NAV_HEIGHT, screenWidth / 5.0 / dpi * 0.75);
}

// The swatch unit in inches: 1.25 bar heights.
constexpr double swatchSizeFor(double navHeight) { return navHeight * 1.25; }

// The camera mode asked for (sensor pixels, landscape) and the face tracker's portrait input, by
// screen shape: the WIDE_ sizes on widescreen screens, the others on 4:3-like ones.
constexpr int CAMERA_W = 640, CAMERA_H = 480;
constexpr int WIDE_CAMERA_W = 1280, WIDE_CAMERA_H = 720;
constexpr int TRACKER_W = 480, WIDE_TRACKER_W = 360, TRACKER_H = 640;
constexpr double CAMERA_FPS = 30.0;

} // namespace veluna::ScreenMetrics
