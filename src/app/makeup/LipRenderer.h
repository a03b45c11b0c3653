#pragma once
// The common part of the two lip renderers. The lip shape (outer lip line with the mouth opening
// cut out by the even-odd rule) is drawn at a quarter of face-space resolution into an offscreen
// picture of 480 x 640 (360 x 640 on widescreen devices), blurred by 2 pixels there and shown by
// the colour image node with the whole renderer scaled by 4, so it lands over the lips with a
// softened edge; the images are shown with smoothing so that the enlargement is not blocky.
// The offscreen pictures are allocated once and reused: each draw clears only what the previous
// draw covered, and blurs only around the shape.
//
// With the model's true-colour rendering the renderer shows instead one picture of the lips'
// box in face space ("trueColorImage"): the camera picture's lip pixels recoloured toward the
// shade in CIELAB (LipRecolour), the lip shape the smooth curves through the landmarks (LipMask),
// the look from the product type text of the entry (LipFinish) and the opacity its finish's times
// intensity times the area's opacity setting. Without a camera picture the shade is laid on flat
// at that opacity.

#include <memory>
#include <vector>

#include "app/makeup/LipFinish.h"
#include "app/makeup/LipMask.h"
#include "app/makeup/LipRecolour.h"
#include "app/makeup/MakeupRenderer.h"
#include "platform/display/Bitmap.h"
#include "platform/display/Rect.h"
#include "platform/display/Shape.h"

namespace veluna {

class LipRenderer : public MakeupRenderer {
public:
    static constexpr int SCALE_FACTOR = 4;
    static constexpr int BLUR_AMOUNT = 2;
    static constexpr int IMAGE_WIDTH = 480;
    static constexpr int IMAGE_WIDTH_WIDESCREEN = 360;
    static constexpr int IMAGE_HEIGHT = 640;
    static constexpr uint32_t HIGHLIGHT_COLOR = 0xFFFFFF;
    static constexpr double HIGHLIGHT_ALPHA = 0.2;

    void draw(const Value& entry) override;

    // The lip shape in canvas coordinates (face space / 4), one solid fill of `rgb` at alpha 1.
    static void buildLipShape(Graphics& g, const std::vector<Point>& pts, uint32_t rgb);
    // The two gloss highlights (lower lip, then upper lip), each its own white fill.
    static void buildHighlights(Graphics& g, const std::vector<Point>& pts,
                                double fillAlpha = HIGHLIGHT_ALPHA);

    const std::shared_ptr<Bitmap>& colorImage() const { return _colorImage; }
    const std::shared_ptr<Bitmap>& trueColorImage() const { return _trueImage; }
    // The lips of the last true-colour draw (face space).
    const makeup::LipMask& lipMask() const { return _mask; }
    // Null for the lipstick.
    const std::shared_ptr<Bitmap>& highlightImage() const { return _highlightImage; }
    // The highlights' fill alpha of the last draw (0.2 unless the renderer alpha passed 1).
    double highlightAlpha() const { return _highlightAlpha; }

protected:
    struct Look {
        double colorImageAlpha;
        double alphaFactor; // renderer alpha = intensity x alphaFactor x opacity setting
        bool highlights;
        double Model::*opacityOffset;
        makeup::LipArea area;
    };
    LipRenderer(Model& model, const Look& look);

private:
    // Redraws `canvas` into `image` (allocating it on first use or when the size class changes),
    // clearing the previous drawing first and blurring around the new one.
    void renderCanvas(const Shape& canvas, std::shared_ptr<BitmapData>& image, Rect& drawn,
                      double blur);
    void drawClassic(const std::vector<Point>& pts, const Value& entry);
    void drawTrueColor(const std::vector<Point>& pts, const Value& entry);
    // The camera picture's colours under the mask's box, into _source.
    void sampleCamera();

    Look _look;
    std::shared_ptr<Shape> _lipCanvas;
    std::shared_ptr<Shape> _highlightCanvas;
    std::shared_ptr<Bitmap> _colorImage;
    std::shared_ptr<Bitmap> _highlightImage;
    std::shared_ptr<BitmapData> _colorData;
    std::shared_ptr<BitmapData> _highlightData;
    Rect _colorDrawn;
    Rect _highlightDrawn;
    double _highlightAlpha = HIGHLIGHT_ALPHA;
    std::shared_ptr<Bitmap> _trueImage;
    std::shared_ptr<BitmapData> _trueData;
    int _trueWidth = 0; // the part of _trueData the last draw wrote
    int _trueHeight = 0;
    makeup::LipMask _mask;
    makeup::LipRecolour _recolour;
    std::vector<uint32_t> _source;
};

} // namespace veluna
