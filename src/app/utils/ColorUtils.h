#pragma once
// Colour arithmetic of the capture screen and the shade matcher: the average colour of a picture,
// the conversion of a 0xRRGGBB colour to hue, saturation and brightness, and the white reference:
// the light check of a sampled box and the correction of a measurement by a neutral card seen in
// the same light. No state; every operation is a pure function.

#include <array>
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

    // --- The white reference ---
    // How the chromaticity of the reference is carried to daylight (D65): one gain per channel
    // (von Kries) in the Bradford cone responses of XYZ, in the cones of CAT02 or CAT16, in a
    // sharpened sensor space, in linear sRGB itself, or in the white-balanced raw responses of a
    // typical phone camera (linear sRGB through the inverse of such a camera's colour matrix):
    // a camera left on its daylight balance renders the light's tint through that matrix, and
    // the card's gains in the camera's own responses are the balance it should have used.
    // Locus: lights near the Planckian locus taken for what they most often are, a radiator at
    // the reference's correlated colour temperature: a small Bradford step to that radiator's
    // white, then the matrix that carries surfaces from it to daylight (LOCUS, interpolated by
    // reciprocal temperature; none from 6500 K up), then the Bradford step that keeps the
    // reference exactly on D65.
    enum class Adaptation { Bradford, ChannelGains, Cat02, Cat16, Sharp, Camera, Locus };
    // The one the capture screen uses: over every light and exposure of the scene figures of the
    // white reference it leaves the smallest error.
    static constexpr Adaptation ADAPTATION = Adaptation::Bradford;
    // The white patch of the common colour chart: the luminance a reference card is taken to have.
    static constexpr uint32_t DEFAULT_REFERENCE_WHITE = 0xF3F3F2;
    // A pixel with a channel at or above this level has lost its colour to the sensor's clip...
    static constexpr int CLIP_LEVEL = 250;
    // ...and a box of which this share of pixels (or more) is clipped cannot be measured.
    static constexpr double CLIPPED_SHARE = 0.05;
    // A measurement whose brightest channel is below this is taken in the dark.
    static constexpr int DARK_LEVEL = 40;
    // A reference darker than the reference white's luminance over this is refused.
    static constexpr double DARK_REFERENCE_RATIO = 16;
    // A whole frame whose average colour has a CIELAB chroma above this is strongly tinted.
    static constexpr double TINTED_CHROMA = 15;

    // The light of a sampled box: its average (as averageColor) and the share of its pixels with
    // a channel at CLIP_LEVEL or above.
    struct BoxLight {
        uint32_t average = 0;
        double clippedShare = 0;
        bool clipped() const { return clippedShare >= CLIPPED_SHARE; }
        // The brightest channel of the average below DARK_LEVEL.
        bool dark() const;
    };
    static BoxLight boxLight(const BitmapData& image);

    enum class ReferenceCheck { Usable, Clipped, Dark };
    // Whether the box can serve as the scene's white for a deployment white `white`.
    static ReferenceCheck checkReference(const BoxLight& box, uint32_t white);

    // `average`, measured in the same light as the neutral card `reference`, as it would look in
    // daylight: both are turned to linear light, the adaptation maps the reference's chromaticity
    // to D65 and scales it to the luminance of `white`, and the result is clipped and re-encoded
    // (each channel rounded). The identity when `reference` is a D65 grey of `white`'s luminance.
    // A black reference leaves `average` as it is.
    static uint32_t correctByReference(uint32_t average, uint32_t reference, uint32_t white,
                                       Adaptation adaptation = ADAPTATION);

    // A Planckian light and the 3 x 3 matrix that carries CIE XYZ of surfaces lit by it (its white
    // at Y = 1) to their XYZ in D65: the least-squares fit over smooth reflectances of no chart in
    // particular, the white kept exact (veluna-testscene matrices writes this table).
    struct LocusEntry {
        double kelvin;
        std::array<double, 3> white;
        std::array<std::array<double, 3>, 3> toDaylight;
    };
    static const std::array<LocusEntry, 8>& locus();
    // The correlated colour temperature of a chromaticity (McCamy's cubic in the distance to the
    // locus's epicentre), kelvin.
    static double correlatedTemperature(double x, double y);

    // Relative luminance (0 to 1) of an sRGB colour.
    static double luminance(uint32_t colour);
    // CIELAB (D65) chroma C*ab of an sRGB colour.
    static double chroma(uint32_t colour);
};

} // namespace veluna
