#pragma once
// One labelled row of the slide menu and of its lists: look 1 is a deep plum row with a thin
// separator, look 2 the selected row, marked in rose. The row is laid out at its own size
// (ROW_WIDTH x ROW_HEIGHT units) and scaled by its owner to the menu's width; a label wider than
// its field is cut to its first characters followed by "...".

#include <memory>
#include <string>

#include "platform/display/MovieClip.h"
#include "platform/display/TextField.h"

namespace veluna {

class SlideNavItem : public MovieClip {
public:
    static constexpr double ROW_WIDTH = 320.0;
    static constexpr double ROW_HEIGHT = 72.0;
    // The chosen row's mark: its centre's distance from the right end, and its radius.
    static constexpr double MARK_INSET = 30.0;
    static constexpr double MARK_RADIUS = 5.0;
    // Left inset of the label, and the room kept free on its right, so that a fitted label
    // ends clear of the mark.
    static constexpr double LABEL_X = 34.0;
    static constexpr double LABEL_RIGHT = MARK_INSET + MARK_RADIUS + 9.0;
    static constexpr double LABEL_SIZE = 25.0;
    static constexpr int FIT_START = 20;

    // `rowWidth` in row units: ROW_WIDTH for a full row, less for a button sharing a row;
    // `rowHeight` more than ROW_HEIGHT for a row that must be easier to hit.
    SlideNavItem(const std::string& label, int id = -1, double rowWidth = ROW_WIDTH,
                 double rowHeight = ROW_HEIGHT);
    const char* typeName() const override { return "SlideNavItem"; }

    std::shared_ptr<TextField> itemLabel;
    // The full label, before any fitting.
    std::string itemDisplay;
    int id = -1;

    // Shows look 1 or 2 and recolours the label to match.
    void setLook(int look);
    // Look 1 answering touches, or look 2 ignoring them.
    void select(bool selected);
};

// The label fitting of a row on its own: `field` keeps its width as laid out; the text is cut to
// its first n characters plus "..." (n from `start` down) until it fits.
void fitLabel(TextField& field, const std::string& text, int start = SlideNavItem::FIT_START);

} // namespace veluna
