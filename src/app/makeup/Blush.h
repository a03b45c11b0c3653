#pragma once
// Colour on both cheeks from one left-cheek texture (blush.png), centred on each holder's origin.
// Left holder at the midpoint of P2 and P39, right at the midpoint of P12 and P43 and mirrored by
// its negative x scale; widths from contour-to-nose distances over 326 x 0.85, heights from outer
// eye corner to mouth corner over 474 x 0.85; turned with the eye line.
// Renderer alpha: intensity / 1.75 x blush_opacity_offset.

#include <array>

#include "app/makeup/TextureRenderer.h"

namespace veluna {

class Blush : public TextureRenderer {
public:
    static constexpr const char* TEXTURE_FILE = "blush.png";
    static constexpr double WIDTH_MEASURE = 326.0 * 0.85;
    static constexpr double HEIGHT_MEASURE = 474.0 * 0.85;
    // The warped picture's alpha over the texture's in the true-colour rendering: the texture's
    // densest pixels just reach opaque, so the flush fades from its core as the texture does
    // instead of lying flat over it.
    static constexpr double TRUE_COLOR_STRENGTH = 1.7;
    static constexpr double ALPHA_DIVISOR = 1.75;

    explicit Blush(Model& model);
    const char* typeName() const override { return "Blush"; }

    void draw(const Value& entry) override;

    static std::array<makeup::LayerPlacement, 2> layout(const std::vector<Point>& pts);

protected:
    // The bronzer is a blush with its own opacity setting.
    Blush(Model& model, double Model::*opacityOffset);
    void fillHolders(const std::shared_ptr<BitmapData>& texture) override;
    std::vector<makeup::LayerPlacement> layoutFor(const std::vector<Point>& pts) const override;
    double trueColorStrength() const override { return TRUE_COLOR_STRENGTH; }

private:
    double Model::*_opacityOffset;
};

} // namespace veluna
