#pragma once
// Light, surfaces and a camera as spectra, for the test scene's physical model: a camera channel's
// raw response to a surface is the sum over wavelength of the light's power, the surface's
// reflectance and the channel's sensitivity (380 to 730 nm in steps of 5 nm; what lies outside
// adds nothing a phone camera behind its infrared filter would see).
//
// Every table and formula is written here from published colour science:
// - the CIE 1931 observer from its multi-lobe piecewise Gaussian fit (three lobes for x, two each
//   for y and z), within a few thousandths of the tabulated functions;
// - daylight (D65, D50) from the CIE daylight model: the mean and two characteristic vectors
//   S0, S1, S2 at 10 nm, interpolated linearly to 5 nm, weighted by the chromaticity of the
//   daylight locus at the correlated colour temperature;
// - tungsten as the Planck radiator at 2856 K (the colour temperature of illuminant A);
// - a cool-white fluorescent lamp as the mercury lines (404.7, 435.8, 546.1, 577/579 nm) over the
//   halophosphate's two broad bands, their balance set so the lamp has the chromaticity of the
//   common cool-white lamp (x 0.3721, y 0.3753);
// - a 4000 K white LED as a blue pump at 450 nm under a broad yellow phosphor, its balance and
//   the phosphor's peak set to the chromaticity of 4000 K on the Planckian locus (x 0.3805,
//   y 0.3768).
// A surface's reflectance is the smoothest spectrum (least squared slope) within [0, 1] that has
// the surface's sRGB colour under D65.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace veluna::testscene::spectral {

constexpr int FIRST_NM = 380, STEP_NM = 5, SAMPLES = 71;
using Spectrum = std::array<double, SAMPLES>;
using Vec3 = std::array<double, 3>;
using Sensors = std::array<Spectrum, 3>;

double wavelength(size_t sample);

// Relative spectral power of the lights (any scale; only ratios matter to a camera).
Spectrum planck(double kelvin);
Spectrum daylight(double kelvin);
Spectrum coolWhiteFluorescent();
Spectrum whiteLed4000();
// The light of the test scene's name (daylight, d50, fluorescent, tungsten, led4000); D65 when
// there is none of that name.
const Spectrum& lightSpectrum(const std::string& name);

// The CIE 1931 standard observer.
const Sensors& observer();
// A typical phone camera behind its infrared filter: three broad, overlapping channels (red
// peaking near 610 nm, green near 540, blue near 460), not a linear mix of the cones; its colour
// matrix comes out near 1.7 on the diagonal, as phone cameras' do. A stand-in for the kind, not
// any one sensor.
const Sensors& phoneSensors();

// The responses of `sensors` to `reflectance` under `light`.
Vec3 respond(const Spectrum& light, const Spectrum& reflectance, const Sensors& sensors);

// CIE XYZ of a light itself, scaled to Y = 1; and its chromaticity.
Vec3 whiteOf(const Spectrum& light);

// CIE XYZ under D65 of a reflectance, scaled so that the perfect white is the tabulated D65 white
// (0.95047, 1, 1.08883): the observer's fit is off the table by a few thousandths, taken out here.
Vec3 xyzUnderD65(const Spectrum& reflectance);

// The smoothest reflectance within [0, 1] whose xyzUnderD65 is the colour's (sRGB, D65). Colours no
// reflectance can have come out as close as the bounds allow.
Spectrum reflectanceOf(uint32_t colour);

// Smooth reflectances of no chart in particular (bumps, rising and falling edges across the
// visible range) on which a camera's colour matrix is fitted.
const std::vector<Spectrum>& trainingReflectances();

// The 3 x 3 matrix that best carries the CIE XYZ of a surface lit by the Planck radiator at
// `kelvin` (the light's white at Y = 1) to its XYZ in D65, by least squares over
// trainingReflectances(), with the radiator's white going exactly to D65's. The correction by a
// white reference interpolates a table of these (ColorUtils::LOCUS).
std::array<Vec3, 3> planckToDaylight(double kelvin);

// A daylight-balanced camera: raw responses times fixed gains that make D65 white equal in every
// channel, then a 3 x 3 colour matrix to linear sRGB fitted under D65 by least squares on
// trainingReflectances() with white kept white (each row sums to 1).
class Camera {
public:
    explicit Camera(const Sensors& sensors);
    Vec3 raw(const Spectrum& light, const Spectrum& reflectance) const;
    // Linear sRGB of raw responses balanced by `gains`.
    Vec3 render(const Vec3& raw, const Vec3& gains) const;
    const Vec3& daylightGains() const { return _daylightGains; }
    const std::array<Vec3, 3>& matrix() const { return _matrix; }

private:
    const Sensors& _sensors;
    Vec3 _daylightGains{};
    std::array<Vec3, 3> _matrix{};
};

} // namespace veluna::testscene::spectral
