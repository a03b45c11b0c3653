#pragma once
// A vector drawing node: its `graphics` holds the drawing. Not a touch target by itself (a
// touch on it goes to its nearest interactive parent).

#include "platform/display/Graphics.h"
#include "platform/display/Node.h"

namespace veluna {

class Shape : public Node {
public:
    NodeKind kind() const override { return NodeKind::Shape; }
    const char* typeName() const override { return "Shape"; }
    bool interactive() const override { return false; }
    Graphics graphics;

    const Graphics* drawing() const override { return &graphics; }
    Rect contentBounds() const override { return graphics.bounds(); }
    bool hitTestContent(const Point& local, ShapeFlag flag) const override {
        return flag == ShapeFlag::Bounds ? graphics.bounds().contains(local)
                                         : graphics.hitTest(local);
    }
};

} // namespace veluna
