#pragma once
// Foundation over the whole face from one face-area texture centred on its holder. The holder sits
// at C, the midpoint of the contour ends P0 and P14; the texture is scaled to measure
// 1.1 x dist(P0, P14) wide and 2.2 x dist(C, P7) high before it is turned with the eye line.
// Renderer alpha: intensity / 1.5 x foundation_opacity_offset. In the true-colour rendering the
// eyes, brows and lips are cut out of it from the landmarks as well.

#include "app/makeup/TextureRenderer.h"

namespace veluna {

class Foundation : public TextureRenderer {
public:
    static constexpr const char* TEXTURE_FILE = "foundation.png";
    static constexpr double WIDTH_FACTOR = 1.1;
    static constexpr double HEIGHT_FACTOR = 2.2;
    static constexpr double ALPHA_DIVISOR = 1.5;
    // The outlines the true-colour rendering keeps bare, grown from the landmarks.
    static constexpr double EYE_WIDEN = 1.25;
    static constexpr double EYE_HEIGHTEN = 1.8;
    // A brow is kept bare as a band along its middle line, as thick as the brow's points and
    // this share of the eye's width more on either side, with a soft edge of BROW_FEATHER: the
    // points trace the brow's middle, and its hairs reach past them.
    static constexpr double BROW_MARGIN = 0.14;
    static constexpr double BROW_FEATHER = 0.12;
    static constexpr double LIPS_GROW = 1.12;

    explicit Foundation(Model& model);
    const char* typeName() const override { return "Foundation"; }

    void draw(const Value& entry) override;

    // The holder's size in face space (before turning) and centre.
    struct Area {
        Point centre;
        double width = 0.0;
        double height = 0.0;
    };
    static Area area(const std::vector<Point>& pts);
    // The holder's placement for a texture of the given size.
    static makeup::LayerPlacement layout(const std::vector<Point>& pts, int textureWidth,
                                         int textureHeight);
    // The band that keeps the left or right brow bare.
    static makeup::SoftBand browBand(const std::vector<Point>& pts, bool left);

protected:
    void fillHolders(const std::shared_ptr<BitmapData>& texture) override;
    std::vector<makeup::LayerPlacement> layoutFor(const std::vector<Point>& pts) const override;
    std::vector<std::vector<Point>> keepOut(const std::vector<Point>& pts) const override;
    std::vector<makeup::SoftBand> keepOutBands(const std::vector<Point>& pts) const override;
    // The skin's texture shows through the true-colour foundation.
    bool keepsLightness() const override { return true; }
};

} // namespace veluna
