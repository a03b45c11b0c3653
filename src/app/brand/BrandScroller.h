#pragma once
// The brand filter: the scrolling list of brand names in the slide menu's brands panel. Look 2
// marks a chosen brand. Every change is saved at once (BrandChoice: the store "settings" and the
// model's searchBy and companyString); the matching picks it up when the panel closes.
//
// The menu's `btnAll` and `btnNone` are read and set through MenuButtons: a tap that unchooses a
// brand re-enables `btnAll` when it was on, one that chooses a brand re-enables `btnNone`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/art/SlideNavItem.h"
#include "app/components/Scroller.h"
#include "platform/core/Subscription.h"
#include "platform/display/Rect.h"
#include "platform/display/Sprite.h"
#include "platform/input/TouchScroller.h"

namespace veluna {

class Model;

class BrandScroller : public Sprite {
public:
    // The menu's two buttons and its calls that enable them again.
    struct MenuButtons {
        std::shared_ptr<SlideNavItem> btnAll, btnNone;
        std::function<void()> enableBtnAll, enableBtnNone;
    };

    // The rows scroll vertically in `area` (the panel below the menu's header, in this node's
    // space, in whole pixels) on the app's scroll panel, with the scroll bar on the right;
    // `width` is the menu's width; `orientation` and `top` are kept for the menu's call and not
    // used.
    BrandScroller(Model& model, Rect area, const std::string& orientation, double width,
                  double top);
    ~BrandScroller() override;
    const char* typeName() const override { return "BrandScroller"; }

    void setMenuButtons(MenuButtons buttons) { _buttons = std::move(buttons); }

    // Rebuilds the rows from Model.brands and the stored choice. With nothing chosen, btnNone
    // shows look 2 and ignores touches, except while the menu is still being built.
    void load(bool menuBuilding = false);
    void saveBrands();
    void selectAll();
    void selectNone();

    std::vector<std::shared_ptr<SlideNavItem>> items;
    // The scroll panel of the rows, and its scroll controller (none before the first load, or
    // without touch input).
    const std::shared_ptr<Scroller>& panel() const { return _panel; }
    TouchScroller* scroller() const { return _panel->scroller(); }

private:
    void onRowTapped(SlideNavItem& row);
    static bool chosen(const SlideNavItem& row) { return row.currentFrame() == 2; }

    Model& _model;
    double _width;
    std::shared_ptr<Scroller> _panel;
    MenuButtons _buttons;
    std::vector<Subscription> _taps;
};

} // namespace veluna
