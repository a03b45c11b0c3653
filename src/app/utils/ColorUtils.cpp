/*
 * Averages a picture's pixels into one colour and converts colours to hue, saturation and
 * brightness. Both conversions run through channels() and hueNumerator(), so they share the
 * clamping and the choice between tied channels, and differ only in dividing as real numbers or as
 * integers.
 */
#include "app/utils/ColorUtils.h"

#include <algorithm>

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

} // namespace

uint32_t ColorUtils::averageColor(const BitmapData& image) {
    // Without this the divisions below would divide by a count of zero.
    if (image.empty()) return 0;
    const uint32_t* pixels = image.data();
    const size_t count = size_t(image.width()) * size_t(image.height());
    // 32-bit sums could overflow beyond about 16.8 million bright pixels.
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

} // namespace veluna
