#pragma once
// The root of the display tree: the screen, width x height device pixels, cleared to `color`.

#include <cstdint>

#include "platform/display/Node.h"

namespace veluna {

class Stage : public Node {
public:
    static constexpr const char* RESIZE = "resize";

    Stage(int width = 720, int height = 1280, uint32_t color = 0x000000);
    const char* typeName() const override { return "Stage"; }

    int stageWidth() const { return _stageWidth; }
    int stageHeight() const { return _stageHeight; }
    // Announces RESIZE when the size changes.
    void setSize(int width, int height);
    uint32_t color = 0x000000;

    // Frame rate the app asked for (the loop's, set by the backend).
    double frameRate = 30.0;

    bool hitTestContent(const Point& local, ShapeFlag) const override {
        return Rect{0, 0, double(_stageWidth), double(_stageHeight)}.contains(local);
    }

private:
    int _stageWidth;
    int _stageHeight;
};

} // namespace veluna
