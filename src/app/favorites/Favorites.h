#pragma once
// The favourites panel: an overlay that lists every stored favourite as a FavoritesThumb, in the
// order they were set, in a touch-scrolled column, over a shield that keeps touches from the
// screens below. Its save button (and the hidden close button) send the close event; a thumbnail
// that tries its shade on sends "swatchSelected" and then close, both bubbling through the panel.
//
// The list is read once, at construction. Stored records that cannot be shown are skipped and
// stay in the store untouched.

#include <memory>
#include <vector>

#include "app/components/Scroller.h"
#include "app/favorites/FavoritesThumb.h"
#include "platform/core/Subscription.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"

namespace veluna {

class Controller;
class Model;

class Favorites : public Sprite {
public:
    static constexpr const char* CLOSE = "close";
    static constexpr const char* SAVE_ART = "favorites/btnSave.svg";
    static constexpr const char* SKIP_ART = "favorites/btnSkip.svg";
    static constexpr const char* SAVE_LABEL = "Save Favorites and Close";
    static constexpr double PANEL_W = 800, PANEL_H = 1200;
    static constexpr double NARROW_SHARE = 0.75, NARROW_RATIO = 0.66;
    static constexpr double MARGIN_SMALL = 0.125, MARGIN = 0.15;
    static constexpr double SAVE_SHARE = 0.75;
    static constexpr uint32_t SHIELD_COLOR = 0x3D1733;
    static constexpr double SHIELD_ALPHA = 0.6;
    static constexpr double FRAME_LINE = 2;

    // The panel's size w x h for a screen `screenWidth` pixels wide.
    static Rect panelSize(double screenWidth);

    Favorites(Model& model, Controller& controller);
    const char* typeName() const override { return "Favorites"; }

    // (Re)builds the thumbnails from the records read at construction and attaches the scroll.
    void loadFavorites();

    double panelWidth() const { return _w; }
    double panelHeight() const { return _h; }
    double margin() const { return _b; }
    const std::vector<std::shared_ptr<FavoritesThumb>>& thumbs() const { return _thumbs; }
    // How many stored records could not be shown.
    size_t skippedRecords() const { return _skipped; }

    const std::shared_ptr<Sprite>& shield() const { return _shield; }
    const std::shared_ptr<Shape>& frame() const { return _frame; }
    // The scroll panel at the list's place, and the node that holds the thumbnails in it (nullptr
    // while there are none).
    const std::shared_ptr<Scroller>& listArea() const { return _listArea; }
    const std::shared_ptr<Sprite>& list() const { return _listArea->holder(); }
    const std::shared_ptr<MovieClip>& btnSave() const { return _btnSave; }
    const std::shared_ptr<MovieClip>& btnSkip() const { return _btnSkip; }
    TouchScroller* scroller() const { return _listArea->scroller(); }

private:
    void readStore();
    void close();

    Model& _model;
    Controller& _controller;
    double _w = PANEL_W, _h = PANEL_H, _b = 0;
    std::vector<Value> _records;
    size_t _skipped = 0;
    std::shared_ptr<Sprite> _shield;
    std::shared_ptr<Shape> _frame;
    std::shared_ptr<Scroller> _listArea;
    std::shared_ptr<MovieClip> _btnSave, _btnSkip;
    std::shared_ptr<TextField> _saveLabel;
    std::vector<std::shared_ptr<FavoritesThumb>> _thumbs;
    std::vector<Subscription> _subs;
};

} // namespace veluna
