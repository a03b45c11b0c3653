#pragma once
// A plain container node (it may also draw vector graphics of its own).

#include "platform/display/Graphics.h"
#include "platform/display/Node.h"

namespace veluna {

class Sprite : public Node {
public:
    const char* typeName() const override { return "Sprite"; }
    NodeKind kind() const override { return NodeKind::Shape; }
    Graphics graphics;

    const Graphics* drawing() const override { return &graphics; }
    Rect contentBounds() const override { return graphics.bounds(); }
    bool hitTestContent(const Point& local, ShapeFlag flag) const override {
        return flag == ShapeFlag::Bounds ? graphics.bounds().contains(local)
                                         : graphics.hitTest(local);
    }
};

} // namespace veluna
