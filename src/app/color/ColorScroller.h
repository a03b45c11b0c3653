#pragma once
// The results strip: the matched shades as a touch-scrolled column of swatches along the right
// edge, in answer order, the first at the top, over a backdrop that shows from the first answer
// on. At most MAX_SWATCHES are built; an answer of thousands of shades shows its first ones.

#include <memory>
#include <string>
#include <vector>

#include "app/color/ColorSwatch.h"
#include "app/components/Scroller.h"
#include "platform/core/Subscription.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Controller;
class Model;

class ColorScroller : public Sprite {
public:
    static constexpr size_t MAX_SWATCHES = 120;
    static constexpr uint32_t BG_COLOR = 0x3D1733;
    static constexpr double BG_ALPHA = 0.55;
    static constexpr uint32_t BG_EDGE_COLOR = 0xD98FA3;
    static constexpr double BG_EDGE_ALPHA = 0.35;

    // `rect` is the strip's area; the panel and the backdrop reach 2 pixels above it and 4 below.
    // The swatch side is the area's width.
    ColorScroller(const Rect& rect, Scroller::Direction direction, Model& model,
                  Controller& controller);
    ~ColorScroller() override;
    const char* typeName() const override { return "ColorScroller"; }

    // Shows the records (checked ShadeRecords) as a new column of swatches.
    void onSorted(const std::vector<Value>& records);
    // Every shown swatch back to its normal look.
    void onSelected();
    // Hearts from the favourites store.
    void reloadAfterFavoritesSaved();
    // The heart of every swatch of the selected shade's colour id set to `favorite`.
    void updateFavorites(bool favorite);

    const std::vector<std::shared_ptr<ColorSwatch>>& swatches() const { return _swatches; }
    // Whether a result list has been shown (the backdrop is visible from then on).
    bool hasShownResults() const { return _bg->visible; }
    const std::shared_ptr<Shape>& bg() const { return _bg; }
    const std::shared_ptr<Scroller>& panel() const { return _panel; }
    double swatchSide() const { return _side; }

private:
    Rect _rect;
    double _side;
    Model& _model;
    Controller& _controller;
    std::shared_ptr<Shape> _bg;
    std::shared_ptr<Scroller> _panel;
    std::vector<std::shared_ptr<ColorSwatch>> _swatches;
    std::vector<Subscription> _swatchSubs;
};

} // namespace veluna
