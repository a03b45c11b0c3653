#include "app/color/ColorScroller.h"

#include <algorithm>

#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "app/types/ShadeRecord.h"

namespace veluna {

ColorScroller::ColorScroller(const Rect& rect, Scroller::Direction direction, Model& model,
                             Controller& controller)
    : _rect(rect), _side(rect.width), _model(model), _controller(controller) {
    name = "colorScroller";
    // Drawn once and kept while the column stands still.
    cacheAsBitmap = true;
    const Rect area{rect.x, rect.y - 2, rect.width, rect.height + 6};

    _bg = make<Shape>();
    _bg->name = "bg";
    _bg->graphics.beginFill(BG_COLOR, BG_ALPHA);
    _bg->graphics.drawRect(area.x, area.y, area.width, area.height);
    _bg->graphics.endFill();
    _bg->graphics.beginFill(BG_EDGE_COLOR, BG_EDGE_ALPHA);
    _bg->graphics.drawRect(area.x, area.y, 1, area.height);
    _bg->graphics.endFill();
    _bg->visible = false;
    addChild(_bg);

    _panel = make<Scroller>(int(area.x), int(area.y), int(area.width), int(area.height), direction,
                            Scroller::IndicatorSide::End);
    _panel->name = "panel";
    addChild(_panel);
}

ColorScroller::~ColorScroller() = default;

void ColorScroller::onSorted(const std::vector<Value>& records) {
    _swatchSubs.clear();
    _swatches.clear();
    std::vector<std::shared_ptr<Node>> items;
    // Records beyond MAX_SWATCHES are left out; an empty list loads an empty panel.
    const size_t n = std::min(records.size(), MAX_SWATCHES);
    for (size_t i = 0; i < n; ++i) {
        auto swatch = make<ColorSwatch>(records[i], _side, _model, _controller);
        // Swatches stack without gaps: with a side of 80 the third sits at 160.
        swatch->setY(double(i) * _side);
        Scroller* panel = _panel.get();
        // Lets a swatch find out whether a touch scrolled the panel.
        swatch->setDraggedTest([panel] { return panel->wasDragged(); });
        _swatchSubs.push_back(swatch->on(ColorSwatch::SWATCH_SELECTED, [this] { onSelected(); }));
        _swatches.push_back(swatch);
        items.push_back(swatch);
    }
    _bg->visible = true;
    _panel->load(items);
}

// Resets all swatches, the one that sent the event included.
void ColorScroller::onSelected() {
    for (auto& swatch : _swatches) swatch->setLook(1);
}

// Asks the controller again for each swatch, as any of the favourites may have changed.
void ColorScroller::reloadAfterFavoritesSaved() {
    for (auto& swatch : _swatches)
        swatch->setFavorite(_controller.checkFavorites(ShadeRecord::colorId(swatch->details())));
}

// Changes only the swatches that share the selected shade's id, without asking the controller.
void ColorScroller::updateFavorites(bool favorite) {
    int64_t id = ShadeRecord::colorId(_model.selectedSwatchDetails);
    for (auto& swatch : _swatches)
        if (ShadeRecord::colorId(swatch->details()) == id) swatch->setFavorite(favorite);
}

} // namespace veluna
