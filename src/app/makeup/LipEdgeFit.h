#pragma once
// The lip's edge fitted to the picture. The landmarks miss the lip's border by a few pixels either
// way (under the lower lip, at the corners), so a shape drawn through them alone either leaves a
// rim of bare lip or paints the skin. Inside the landmark shape, away from its edge, the lip is
// taken as it is; in a band about the edge each pixel is lip as far as its colour is nearer the
// lip's own colour than the skin's just outside.

#include <cstdint>
#include <vector>

#include "app/makeup/LipMask.h"

namespace veluna::makeup {

class LipEdgeFit {
public:
    // `shape` is the lips through the landmarks; `reach` the same lips with the outer line moved
    // out by `band` pixels (it holds `shape`'s box), rewritten in place to the fitted lips.
    // `source` holds the face's colours (0xRRGGBB) of reach's box, `reach.width` words per row.
    // When the lip's and the skin's colours are too close to tell apart, reach becomes `shape`.
    void apply(const LipMask& shape, LipMask& reach, const uint32_t* source, int band);

private:
    std::vector<float> _shape;
    std::vector<float> _core;
    std::vector<float> _tmp;
    std::vector<float> _t;
};

} // namespace veluna::makeup
