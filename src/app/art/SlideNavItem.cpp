#include "app/art/SlideNavItem.h"

#include "platform/display/Fonts.h"
#include "platform/display/Shape.h"

namespace veluna {

namespace {
// The menus' palette: deep plum rows, plum separators and the selected row, rose marks, blush text.
constexpr uint32_t PLUM_DEEP = 0x3D1733;
constexpr uint32_t PLUM = 0x5E2A4F;
constexpr uint32_t ROSE = 0xC8385C;
constexpr uint32_t BLUSH = 0xF6D7DC;
} // namespace

void fitLabel(TextField& field, const std::string& text, int start) {
    // The laid-out width is noted first, because auto-sizing makes the box follow the text from
    // the next line on.
    double noted = field.boxWidth();
    field.setAutoSize(AutoSize::Left);
    field.setText(text);
    for (int n = start; field.boxWidth() > noted; --n) {
        // At n = 0 the text is a bare "..."; the loop ends there even when that is still wider
        // than the field.
        if (n < 0) break;
        size_t keep = std::min(text.size(), static_cast<size_t>(n));
        // Never inside a character: back to the start of the one the cut would split.
        while (keep > 0 && keep < text.size() &&
               (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
            --keep;
        field.setText(text.substr(0, keep) + "...");
    }
}

SlideNavItem::SlideNavItem(const std::string& label, int itemId, double rowWidth, double rowHeight)
    : itemDisplay(label), id(itemId) {
    const double ROW_WIDTH = rowWidth;
    const double ROW_HEIGHT = rowHeight;
    auto normal = make<Shape>();
    normal->name = "look1";
    normal->graphics.beginFill(PLUM_DEEP, 1.0);
    normal->graphics.drawRect(0, 0, ROW_WIDTH, ROW_HEIGHT);
    normal->graphics.endFill();
    normal->graphics.beginFill(PLUM, 1.0);
    normal->graphics.drawRect(LABEL_X, ROW_HEIGHT - 1.5, ROW_WIDTH - LABEL_X, 1.5);
    normal->graphics.endFill();

    auto selected = make<Shape>();
    selected->name = "look2";
    selected->graphics.beginFill(PLUM, 1.0);
    selected->graphics.drawRect(0, 0, ROW_WIDTH, ROW_HEIGHT);
    selected->graphics.endFill();
    selected->graphics.beginFill(ROSE, 1.0);
    selected->graphics.drawRect(0, 0, 7, ROW_HEIGHT);
    selected->graphics.endFill();
    selected->graphics.beginFill(ROSE, 1.0);
    selected->graphics.drawCircle(ROW_WIDTH - MARK_INSET, ROW_HEIGHT / 2, MARK_RADIUS);
    selected->graphics.endFill();

    itemLabel = make<TextField>();
    itemLabel->name = "itemLabel";
    itemLabel->mouseEnabled = false;
    itemLabel->setFont(Fonts::HELVETICA_55_ROMAN);
    itemLabel->setSize(LABEL_SIZE);
    itemLabel->setColor(0xFFFFFF);
    itemLabel->setWidth(ROW_WIDTH - LABEL_X - LABEL_RIGHT);
    itemLabel->setHeight(LABEL_SIZE * 1.4 + 2 * TextField::GUTTER);
    itemLabel->setPosition(LABEL_X, (ROW_HEIGHT - itemLabel->boxHeight()) / 2);
    fitLabel(*itemLabel, label);

    setFrames({{normal, 1}, {selected, 2}, {itemLabel, 0}}, 2);
    setLook(1);
}

void SlideNavItem::setLook(int look) {
    gotoAndStop(look);
    itemLabel->setColor(look == 2 ? BLUSH : 0xFFFFFF);
}

void SlideNavItem::select(bool selected) {
    setLook(selected ? 2 : 1);
    mouseEnabled = mouseChildren = !selected;
}

} // namespace veluna
