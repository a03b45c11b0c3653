#pragma once
// Lip gloss: a paler lip colour (colour image alpha 0.3, renderer alpha intensity x 0.85 x
// lipgloss_opacity_offset: 0.255 x intensity) with a white highlight on each lip (fill alpha 0.2,
// blurred by 1 pixel: 0.17 x intensity).

#include "app/makeup/LipRenderer.h"

namespace veluna {

class Lipgloss : public LipRenderer {
public:
    static constexpr double COLOR_IMAGE_ALPHA = 0.3;
    static constexpr double ALPHA_FACTOR = 0.85;

    explicit Lipgloss(Model& model);
    const char* typeName() const override { return "Lipgloss"; }
};

} // namespace veluna
