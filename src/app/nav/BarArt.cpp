#include "app/nav/BarArt.h"

namespace veluna::BarArt {

void drawBackdrop(Shape& bg, double w, double h, Edge edge) {
    Graphics& g = bg.graphics;
    g.clear();
    g.beginFill(PLUM_DEEP, BAR_ALPHA);
    g.drawRect(0, 0, w, h);
    g.endFill();
    // A hairline of the lighter plum, one device pixel, where the bar meets the picture.
    g.beginFill(MAUVE, 0.35);
    g.drawRect(0, edge == Edge::Top ? 0 : h - 1, w, 1);
    g.endFill();
}

void drawOutline(Shape& border, double w, double h) {
    Graphics& g = border.graphics;
    g.clear();
    g.lineStyle(2, 0x000000, 1.0);
    g.drawRect(1, 1, w - 2, h - 2);
    g.lineStyle();
}

} // namespace veluna::BarArt
