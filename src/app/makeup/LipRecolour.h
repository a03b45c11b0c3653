#pragma once
// The true-colour lip: the lip's own colour moved toward the shade in CIELAB. The lightness is
// split into its smooth shading (a blur of the lip alone) and its fine detail (what the blur takes
// away); the shading's level and the chroma move toward the shade by the opacity, the detail is
// added back as the finish wants it, and a finish's highlight and glitter go on top, so creases and
// highlights stay where the lip has them. About the mouth opening, teeth and the dark inside of
// the mouth stay bare, told from the lip body's colour.

#include <cstdint>
#include <vector>

#include "app/makeup/LabPixels.h"
#include "app/makeup/LipFinish.h"
#include "app/makeup/LipMask.h"

namespace veluna::makeup {

class LipRecolour {
public:
    // Recolours the lip pixels of `mask`. `source` holds the face's colours (0xRRGGBB, the alpha
    // byte ignored) of the mask's box, row by row with `sourceStride` words per row; `target` gets
    // the lip as premultiplied 0xAARRGGBB words (alpha = mask coverage), 0 outside the lips, with
    // `targetStride` words per row. `opacity` is the finish's opacity already scaled by the
    // intensity: up to 1 the colour moves that share of the way; above 1 (at most 2) it covers
    // fully and the excess hides the lip's own detail.
    void apply(const LipMask& mask, const uint32_t* source, int sourceStride, uint32_t shade,
               const LipFinish& finish, double opacity, uint32_t* target, int targetStride);

    // Without the face's colours: the shade laid on at `opacity` where the mask covers.
    static void flat(const LipMask& mask, uint32_t shade, double opacity, uint32_t* target,
                     int targetStride);

private:
    // Sets _weights from the mask and the lip's colours: in the band about the mouth opening
    // teeth and the dark inside of the mouth are left out and the tracked opening's rim taken in
    // where it is lip; in the band about the outer line the border follows the lip's colour
    // against the skin's.
    void fitToTheLip(const LipMask& mask);

    // Working rows, kept between frames.
    std::vector<LabPixel> _lab;
    std::vector<float> _weighted, _weights, _sums, _sumWeights, _cover, _opening, _fitted;
};

} // namespace veluna::makeup
