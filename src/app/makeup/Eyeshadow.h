#pragma once
// Eyeshadow over both eyelids from one left-eye texture, mirrored for the right eye. Each holder's
// origin is the texture's pixel (107, 66), which sits on the inner eye corner (P29 left, P34
// right); the holder is sized from the eye-to-brow measures and turned with the eye line.
// Renderer alpha: intensity / 2.5 x eyeshadow_opacity_offset.

#include <array>

#include "app/makeup/TextureRenderer.h"

namespace veluna {

class Eyeshadow : public TextureRenderer {
public:
    static constexpr const char* TEXTURE_FILE = "eyeshadow.png";
    static constexpr double ANCHOR_X = 107.0;
    static constexpr double ANCHOR_Y = 66.0;
    static constexpr double WIDTH_MEASURE = 147.0;
    static constexpr double HEIGHT_MEASURE = 111.0;
    static constexpr double WIDTH_FACTOR = 1.25;
    static constexpr double HEIGHT_FACTOR = 1.5;
    // The warped picture's alpha over the texture's in the true-colour rendering.
    static constexpr double TRUE_COLOR_STRENGTH = 1.8;
    static constexpr double ALPHA_DIVISOR = 2.5;

    explicit Eyeshadow(Model& model);
    const char* typeName() const override { return "Eyeshadow"; }

    void draw(const Value& entry) override;

    // The left and right holders' placements for a set of landmarks.
    static std::array<makeup::LayerPlacement, 2> layout(const std::vector<Point>& pts);

protected:
    void fillHolders(const std::shared_ptr<BitmapData>& texture) override;
    std::vector<makeup::LayerPlacement> layoutFor(const std::vector<Point>& pts) const override;
    double trueColorStrength() const override { return TRUE_COLOR_STRENGTH; }
    std::vector<std::vector<Point>> keepOut(const std::vector<Point>& pts) const override;
};

} // namespace veluna
