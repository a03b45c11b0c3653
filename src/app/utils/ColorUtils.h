#pragma once
// Colour arithmetic of the capture screen and the shade matcher: the average colour of a picture
// and the conversion of a 0xRRGGBB colour to hue, saturation and brightness. No state; every
// operation is a pure function.

#include <cstdint>
#include <string_view>

namespace veluna {

class BitmapData;

class ColorUtils {
public:
    // Hue in degrees (0 <= hue < 360), saturation and brightness from 0 to 1, unrounded.
    struct HSV {
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
    };
    // The form the matcher sends: hue in whole degrees (0 to 359), saturation and brightness
    // times 100 (0 to 100), each with its fraction cut off. Computed on the integer channels, so
    // a value that is exactly a whole number (0x804020 has hue 20) is never cut to the one below.
    struct WholeHSV {
        int hue = 0;
        int saturation = 0;
        int brightness = 0;
        bool operator==(const WholeHSV&) const = default;
    };

    // The mean of every pixel's red, green and blue channels, each cut toward zero to an integer,
    // packed as 0xRRGGBB; 0 for an empty picture.
    static uint32_t averageColor(const BitmapData& image);

    // r, g, b each 0 to 255 (values outside are clamped). Grey has hue 0 and saturation 0.
    static HSV convertHSV(int r, int g, int b);
    static HSV NUM2HSV(uint32_t colour);
    // `colour` read as the number "0x" + text; text that is not hexadecimal counts as 0x000000.
    static HSV HEX2HSV(std::string_view colour);

    static WholeHSV wholeHSV(int r, int g, int b);
    static WholeHSV wholeHSV(uint32_t colour);
};

} // namespace veluna
