#pragma once
// Lipstick: the lip shape in the product colour. Colour image alpha 0.5, renderer alpha
// intensity x 0.6 x lipstick_opacity_offset, so the colour shows at 0.3 x intensity.

#include "app/makeup/LipRenderer.h"

namespace veluna {

class Lipstick : public LipRenderer {
public:
    static constexpr double COLOR_IMAGE_ALPHA = 0.5;
    static constexpr double ALPHA_FACTOR = 0.6;

    explicit Lipstick(Model& model);
    const char* typeName() const override { return "Lipstick"; }
};

} // namespace veluna
