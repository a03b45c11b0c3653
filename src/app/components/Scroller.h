#pragma once
// The app's scroll panel: a row or column of item nodes in a fixed area, scrolled by touch on the
// platform's scroll controller (momentum, spring-back at the ends, a scroll indicator). An almost
// invisible backdrop covers the whole area, so that a press between or below the items still
// scrolls. The panel node itself stays at the origin; its area is at (x, y) inside it.

#include <memory>
#include <string>
#include <vector>

#include "platform/display/Sprite.h"
#include "platform/input/TouchScroller.h"

namespace veluna {

class Scroller : public Sprite {
public:
    enum class Direction { Vertical, Horizontal };
    using IndicatorSide = TouchScroller::IndicatorSide;
    static constexpr uint32_t BACKDROP_COLOR = 0xFFFFFF;
    static constexpr double BACKDROP_ALPHA = 0.01;

    // The indicator runs along the right edge of a column (End) or its left edge (Start).
    Scroller(int x, int y, int width, int height, Direction direction, IndicatorSide indicator);
    ~Scroller() override;
    const char* typeName() const override { return "Scroller"; }

    // Replaces the shown items by `items`, in order, and scrolls back to the start. Items keep
    // their own placement inside the holder.
    void load(const std::vector<std::shared_ptr<Node>>& items);

    Direction direction() const { return _direction; }
    Rect area() const { return {double(_x), double(_y), double(_width), double(_height)}; }
    // The node that holds the items (nullptr before the first load) and its container.
    const std::shared_ptr<Sprite>& holder() const { return _holder; }
    const std::shared_ptr<Sprite>& container() const { return _container; }
    // The scroll controller of the shown items; nullptr before the first load or without input.
    TouchScroller* scroller() const { return _scroller.get(); }
    // Whether the current press moved the items (an item ignores such a tap).
    bool wasDragged() const { return _scroller && _scroller->wasDragged(); }

private:
    int _x, _y, _width, _height;
    Direction _direction;
    IndicatorSide _indicator;
    std::shared_ptr<Sprite> _container;
    std::shared_ptr<Sprite> _holder;
    std::unique_ptr<TouchScroller> _scroller;
};

} // namespace veluna
