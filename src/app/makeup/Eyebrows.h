#pragma once
// Both eyebrows tinted from one left-eyebrow texture, mirrored for the right brow. Each holder's
// origin is the middle of the texture's right edge (the brow's inner end), placed on P24 (left)
// or P18 (right), scaled uniformly by the brow's length over 102 and turned with the eye line.
// Renderer alpha: intensity / 1.5 x eyebrows_opacity_offset.

#include <array>

#include "app/makeup/TextureRenderer.h"

namespace veluna {

class Eyebrows : public TextureRenderer {
public:
    static constexpr const char* TEXTURE_FILE = "eyebrow.png";
    static constexpr double LENGTH_MEASURE = 102.0;
    static constexpr double ALPHA_DIVISOR = 1.5;

    explicit Eyebrows(Model& model);
    const char* typeName() const override { return "Eyebrows"; }

    void draw(const Value& entry) override;

    static std::array<makeup::LayerPlacement, 2> layout(const std::vector<Point>& pts);

protected:
    void fillHolders(const std::shared_ptr<BitmapData>& texture) override;
    std::vector<makeup::LayerPlacement> layoutFor(const std::vector<Point>& pts) const override;
};

} // namespace veluna
