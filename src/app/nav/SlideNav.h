#pragma once
// The slide menu: a narrow column that slides in from the left edge over the camera screens. Its
// seven rows choose the makeup area; `btnFeatured` and `btnBrands` open the featured collections
// and the brand filter as second-level panels inside the menu. Every slide takes 0.25 s with a
// cubic ease-out. Open when its left edge is anywhere but at minus its width (so also while it
// slides); it starts closed.
//
// The featured list and the brand list come with their own screens; until then the panels hold
// empty containers (`featuredScroller`, `brandScroller`) of the size those lists take.

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/art/SlideNavItem.h"
#include "platform/core/Subscription.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Controller;
class Model;
class TouchEvent;

class SlideNav : public Sprite {
public:
    static constexpr const char* UPDATE_BRANDS = "updateBrands";
    static constexpr const char* LOAD_FEATURED = "loadFeatured";
    static constexpr double SLIDE_SECONDS = 0.25;
    // A touch on the logo this soon after the menu was opened is the second tap of a double tap
    // on the menu button (the logo slides in under the finger): it does not close the menu.
    static constexpr double OPENING_GRACE_MS = SLIDE_SECONDS * 1000 + 300;

    SlideNav(Model& model, Controller& controller);
    ~SlideNav() override;
    const char* typeName() const override { return "SlideNav"; }

    void show();
    bool isOpen() const;
    // One level back: a tap on a camera screen.
    void update();
    // One level back for a swipe to the left (offsetX -1); other swipes are ignored.
    void updateSwipe(int offsetX);
    void forceHideAll();
    // Every row answers touches again at look 1, then the row of the current area is marked.
    void loadCorrectButtonFromLanding();
    void loadDefaultCosmetics();
    void enableBtnAll();
    void enableBtnNone();

    double menuWidth() const { return _width; }
    double headerHeight() const { return _header; }
    const std::vector<std::shared_ptr<SlideNavItem>>& rows() const { return _rows; }

    std::shared_ptr<Shape> bg;
    std::shared_ptr<Sprite> header;
    std::shared_ptr<MovieClip> logo;
    std::shared_ptr<SlideNavItem> btnFeatured;
    std::shared_ptr<SlideNavItem> btnBrands;
    std::shared_ptr<Sprite> headerCosmetics;
    std::shared_ptr<MovieClip> btnSwipe;
    std::shared_ptr<Sprite> navFeatured;
    std::shared_ptr<Sprite> navBrands;
    std::shared_ptr<SlideNavItem> btnAll;
    std::shared_ptr<SlideNavItem> btnNone;
    // The featured list and the brand list, put in by the main view (the lists are screens of
    // their own); until then empty containers.
    std::shared_ptr<Sprite> featuredScroller;
    std::shared_ptr<Sprite> brandScroller;
    // The brand list's calls: `load` rebuilds its rows (`building` while the menu is made, when an
    // empty choice leaves btnNone alone), `selectAll` and `selectNone` answer btnAll and btnNone.
    struct BrandList {
        std::function<void(bool building)> load;
        std::function<void()> selectAll, selectNone;
    };
    // The list takes the place of featuredScroller, at the height of btnFeatured in the panel.
    void setFeaturedList(std::shared_ptr<Sprite> list);
    // The list takes the place of brandScroller and is loaded at once.
    void setBrandList(std::shared_ptr<Sprite> list, BrandList calls);

private:
    double _shownAt = -1e9; // loop time of the last show()
    void hide();
    void onRowTouched(SlideNavItem& row);
    void onMainTouched(Node& control);
    void resetMainButtons();
    void slide(const std::shared_ptr<Node>& node, double toX, bool hideAtEnd);
    // Closes whichever panel is visible, sliding it out; true when one was.
    bool closePanel();
    void loadBrandList();
    void selectAllBrands();
    void selectNoBrands();

    Model& _model;
    BrandList _brandList;
    double _width = 0;
    double _header = 0;
    double _screenHeight = 0;
    std::vector<std::shared_ptr<SlideNavItem>> _rows;
    std::vector<Subscription> _subs;
};

} // namespace veluna
