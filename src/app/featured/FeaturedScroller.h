#pragma once
// The slide menu's list of featured collections: one row per collection name of the featured
// list reply, laid out directly (no scrolling area), the first at `top`, each directly below the
// previous, scaled to the menu's width. A completed tap on a row sets Model.featuredSelected to
// its name and sends LOAD_FEATURED, which the menu passes up to the main view. A failed or
// unreadable list leaves no rows.

#include <memory>
#include <string>
#include <vector>

#include "app/art/SlideNavItem.h"
#include "app/featured/FeaturedReplies.h"
#include "app/utils/Requests.h"
#include "platform/core/Subscription.h"
#include "platform/display/Rect.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Model;

class FeaturedScroller : public Sprite {
public:
    static constexpr const char* LOAD_FEATURED = "loadFeatured";

    // `area` and `orientation` are kept for the menu's call and not used. The featured list is
    // requested at once.
    FeaturedScroller(Model& model, Rect area, const std::string& orientation, double width,
                     double top, Requests requests);
    ~FeaturedScroller() override;
    const char* typeName() const override { return "FeaturedScroller"; }

    // Lays the rows out (again).
    void load();

    const std::vector<std::string>& names() const { return _names; }
    std::vector<std::shared_ptr<SlideNavItem>> items;

private:
    void onList(Expected<std::string> reply);
    void onRowTapped(const SlideNavItem& row);

    Model& _model;
    double _width, _top;
    Requests _requests;
    Subscription _listReply;
    std::vector<std::string> _names;
    std::vector<Subscription> _taps;
};

} // namespace veluna
