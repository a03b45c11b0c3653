#include "app/components/Scroller.h"

#include "platform/input/InputManager.h"

namespace veluna {

Scroller::Scroller(int x, int y, int width, int height, Direction direction,
                   IndicatorSide indicator)
    : _x(x), _y(y), _width(width), _height(height), _direction(direction), _indicator(indicator) {
    name = "scroller";
}

Scroller::~Scroller() {
    if (_scroller) _scroller->detach();
}

void Scroller::load(const std::vector<std::shared_ptr<Node>>& items) {
    if (_holder) {
        if (_scroller) {
            _scroller->detach();
            _scroller.reset();
        }
        _holder->removeAllChildren();
        _container->removeFromParent();
        _holder.reset();
        _container.reset();
    }
    _holder = make<Sprite>();
    _holder->name = "holder";
    for (const auto& item : items)
        if (item) _holder->addChild(item);

    // The backdrop belongs to the container, so that a press anywhere in the area reaches the
    // scroll controller.
    _container = make<Sprite>();
    _container->name = "container";
    _container->setPosition(_x, _y);
    _container->graphics.beginFill(BACKDROP_COLOR, BACKDROP_ALPHA);
    _container->graphics.drawRect(0, 0, _width, _height);
    _container->graphics.endFill();
    _container->addChild(_holder);
    addChild(_container);

    InputManager* input = InputManager::instanceIfAny();
    if (!input) return;
    Rect bounds = _holder->getLocalBounds();
    TouchScroller::Options options;
    options.horizontal = _direction == Direction::Horizontal;
    options.vertical = _direction == Direction::Vertical;
    options.indicatorSide = _indicator;
    _scroller = std::make_unique<TouchScroller>(
        *input, _container, _holder, Rect{0, 0, double(_width), double(_height)},
        Rect{0, 0, bounds.right(), bounds.bottom()}, options);
    _scroller->scrollTo(0, 0);
}

} // namespace veluna
