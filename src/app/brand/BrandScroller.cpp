#include "app/brand/BrandScroller.h"

#include <algorithm>

#include "app/art/Artwork.h"
#include "app/brand/BrandChoice.h"
#include "app/model/Model.h"
#include "platform/device/Device.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {
// The scroll bar in blush, so that it shows on the menu's deep plum.
constexpr uint32_t SCROLL_BAR = 0xF6D7DC;
} // namespace

BrandScroller::BrandScroller(Model& model, Rect area, const std::string&, double width, double)
    : _model(model), _width(width) {
    name = "brandScroller";
    _panel = make<Scroller>(int(area.x), int(area.y), int(area.width), int(area.height),
                            Scroller::Direction::Vertical, Scroller::IndicatorSide::End);
    addChild(_panel);
}

BrandScroller::~BrandScroller() = default;

void BrandScroller::load(bool menuBuilding) {
    _taps.clear();
    items.clear();

    const double scale = _width > 0 ? _width / SlideNavItem::ROW_WIDTH : 1.0;
    // Rows a finger hits: at least a finger's height apart on the screen (the list scrolls).
    const double rowH = std::max(SlideNavItem::ROW_HEIGHT * scale,
                                 Device::instance().dpi() * Artwork::MIN_TOUCH_INCHES);
    double y = 0;
    for (size_t i = 0; i < _model.brands.size(); ++i) {
        auto row =
            make<SlideNavItem>(_model.brands[i], int(i), SlideNavItem::ROW_WIDTH, rowH / scale);
        row->name = "brand" + std::to_string(i);
        row->setScale(scale);
        row->setY(y);
        y += rowH;
        SlideNavItem* raw = row.get();
        _taps.push_back(row->on(TouchEvent::TAP, [this, raw] { onRowTapped(*raw); }));
        items.push_back(std::move(row));
    }
    bool any = false;
    for (const std::string& stored : BrandChoice::read(_model.stores()).names) {
        for (auto& row : items) {
            // The full name: a long label is shown shortened but chosen by what it stands for.
            if (row->itemDisplay == stored) {
                row->setLook(2);
                any = true;
                break;
            }
        }
    }
    if (!any && !menuBuilding && _buttons.btnNone) _buttons.btnNone->select(true);

    _panel->load({items.begin(), items.end()});
    if (TouchScroller* s = _panel->scroller(); s && s->indicator())
        s->indicator()->setTint(SCROLL_BAR);
}

void BrandScroller::onRowTapped(SlideNavItem& row) {
    // A touch that scrolled the panel must not also flip the row it ended on.
    if (_panel->wasDragged()) return;
    if (!chosen(row)) {
        if (_buttons.btnNone && _buttons.btnNone->currentFrame() == 2 && _buttons.enableBtnNone)
            _buttons.enableBtnNone();
        row.setLook(2);
    } else {
        if (_buttons.btnAll && _buttons.btnAll->currentFrame() == 2 && _buttons.enableBtnAll)
            _buttons.enableBtnAll();
        row.setLook(1);
    }
    saveBrands();
}

void BrandScroller::saveBrands() {
    std::vector<std::string> names;
    // The list is rebuilt from the current rows, in row order, so a stored name that no longer has
    // a row drops out here.
    for (const auto& row : items)
        if (chosen(*row)) names.push_back(row->itemDisplay);
    // A write the storage refused stays pending and goes out with the next flush.
    (void)BrandChoice::save(_model.stores(), _model, names);
}

void BrandScroller::selectAll() {
    for (auto& row : items) row->setLook(2);
    saveBrands();
}

void BrandScroller::selectNone() {
    for (auto& row : items) row->setLook(1);
    saveBrands();
}

} // namespace veluna
