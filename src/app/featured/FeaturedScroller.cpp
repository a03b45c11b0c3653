#include "app/featured/FeaturedScroller.h"

#include "app/model/Model.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

FeaturedScroller::FeaturedScroller(Model& model, Rect, const std::string&, double width, double top,
                                   Requests requests)
    : _model(model), _width(width), _top(top), _requests(std::move(requests)) {
    name = "featuredScroller";
    _listReply = _requests.featuredCollections(
        [this](Expected<std::string> reply) { onList(std::move(reply)); });
}

FeaturedScroller::~FeaturedScroller() = default;

void FeaturedScroller::onList(Expected<std::string> reply) {
    // Both error returns come before any change, so names and rows already present stay.
    if (!reply) return;
    auto names = FeaturedReplies::readCollections(*reply);
    if (!names) return;
    _names = std::move(*names);
    items.clear();
    _taps.clear();
    removeAllChildren();
    for (size_t i = 0; i < _names.size(); ++i) {
        auto row = make<SlideNavItem>(_names[i], int(i));
        row->name = "featured" + std::to_string(i);
        const SlideNavItem* raw = row.get();
        _taps.push_back(row->on(TouchEvent::TAP, [this, raw] { onRowTapped(*raw); }));
        items.push_back(std::move(row));
    }
    load();
}

void FeaturedScroller::load() {
    // A width of zero or less falls back to scale 1. At scale 2 the second row starts 2 x
    // ROW_HEIGHT below _top.
    const double scale = _width > 0 ? _width / SlideNavItem::ROW_WIDTH : 1.0;
    double y = _top;
    for (auto& row : items) {
        row->setScale(scale);
        row->setPosition(0, y);
        y += SlideNavItem::ROW_HEIGHT * scale;
        addChild(row);
    }
}

void FeaturedScroller::onRowTapped(const SlideNavItem& row) {
    if (row.id < 0 || size_t(row.id) >= _names.size()) return;
    // Stored before the dispatch, so listeners already find the new selection.
    _model.featuredSelected = _names[size_t(row.id)];
    dispatch(LOAD_FEATURED);
}

} // namespace veluna
