#include "app/brand/BrandScroller.h"

#include "app/brand/BrandChoice.h"
#include "app/model/Model.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {
// The scroll bar in blush, so that it shows on the menu's deep plum.
constexpr uint32_t SCROLL_BAR = 0xF6D7DC;
// An almost invisible backdrop over the area, so that a press between or below the rows scrolls.
constexpr uint32_t BACKDROP_COLOR = 0xFFFFFF;
constexpr double BACKDROP_ALPHA = 0.01;
} // namespace

BrandScroller::BrandScroller(Model& model, Rect area, const std::string&, double width, double)
    : _model(model), _area(area), _width(width) {
    name = "brandScroller";
    graphics.beginFill(BACKDROP_COLOR, BACKDROP_ALPHA);
    graphics.drawRect(area.x, area.y, area.width, area.height);
    graphics.endFill();
}

BrandScroller::~BrandScroller() {
    if (_scroller) _scroller->detach();
}

void BrandScroller::load(bool menuBuilding) {
    _taps.clear();
    items.clear();
    if (_scroller) _scroller->detach();
    _scroller.reset();
    if (holder) removeChild(holder.get());
    holder = make<Sprite>();
    holder->name = "holder";
    holder->setPosition(_area.x, _area.y);
    addChild(holder);

    const double scale = _width > 0 ? _width / SlideNavItem::ROW_WIDTH : 1.0;
    double y = 0;
    for (size_t i = 0; i < _model.brands.size(); ++i) {
        auto row = make<SlideNavItem>(_model.brands[i], int(i));
        row->name = "brand" + std::to_string(i);
        row->setScale(scale);
        row->setY(y);
        y += SlideNavItem::ROW_HEIGHT * scale;
        SlideNavItem* raw = row.get();
        _taps.push_back(row->on(TouchEvent::TAP, [this, raw] { onRowTapped(*raw); }));
        holder->addChild(row);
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

    if (InputManager* input = InputManager::current()) {
        TouchScroller::Options options;
        options.vertical = true;
        options.horizontal = false;
        options.indicatorSide = TouchScroller::IndicatorSide::End;
        _scroller = std::make_unique<TouchScroller>(
            *input, std::static_pointer_cast<Node>(shared_from_this()), holder,
            Rect{_area.x, _area.y, _area.width, _area.height}, Rect{0, 0, _area.width, y}, options);
        if (_scroller->indicator()) _scroller->indicator()->setTint(SCROLL_BAR);
    }
}

void BrandScroller::onRowTapped(SlideNavItem& row) {
    if (_scroller && _scroller->wasDragged()) return;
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
