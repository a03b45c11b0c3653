#pragma once
// The bronzer: the blush's picture, placement and alpha rule, in the bronzer's colour and with
// bronzer_opacity_offset. There is no separate bronzer texture.

#include "app/makeup/Blush.h"

namespace veluna {

class Bronzer : public Blush {
public:
    // The bronzer's warped alpha over the texture's in the true-colour rendering: stronger than
    // the blush's, as its darker, less saturated shades show less at the same alpha.
    static constexpr double TRUE_COLOR_STRENGTH = 1.9;

    explicit Bronzer(Model& model);
    const char* typeName() const override { return "Bronzer"; }

protected:
    double trueColorStrength() const override { return TRUE_COLOR_STRENGTH; }
};

} // namespace veluna
