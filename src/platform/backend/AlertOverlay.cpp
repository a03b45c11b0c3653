/*
 * Draws an alert as a small sprite tree and finds which of its buttons lies under a point. The
 * constructor fixes the screen size and the scale, and show rebuilds everything below the root for
 * each alert. buttonAt depends on what show leaves behind: the dialog must be the root's first
 * child, and button names must count up from "button1" without a gap.
 */
#include "platform/backend/AlertOverlay.h"

#include <algorithm>
#include <string>

#include "platform/display/TextField.h"

namespace veluna {

namespace {
// Dialog metrics in density-independent units (1/160 inch).
constexpr double DIALOG_WIDTH = 270;
constexpr double PADDING = 16;
constexpr double TITLE_SIZE = 17;
constexpr double MESSAGE_SIZE = 13;
constexpr double BUTTON_SIZE = 17;
constexpr double BUTTON_HEIGHT = 44;
constexpr double CORNER = 14;
constexpr uint32_t DIALOG_COLOR = 0xF4F2F3;
constexpr uint32_t RULE_COLOR = 0xC8C4C6;
constexpr uint32_t BUTTON_TEXT_COLOR = 0x1A63D8;
constexpr double DIM_ALPHA = 0.4;

// The width is fixed and the text wraps, so the height follows from the content; show reads that
// height to lay out the dialog.
std::shared_ptr<TextField> makeText(const std::string& text, double size, bool bold, double width,
                                    uint32_t color) {
    auto t = make<TextField>();
    TextFormat f;
    f.font = "Helvetica_55_Roman";
    f.size = size;
    f.bold = bold;
    f.color = color;
    f.align = TextAlign::Center;
    t->setFormat(f);
    t->setWordWrap(true);
    t->setMultiline(true);
    t->setWidth(width);
    t->setAutoSize(AutoSize::Center);
    t->setText(text);
    return t;
}
} // namespace

// _unit is pixels per density-independent unit: 320 dpi gives 2. The floor of 0.5 takes effect
// below 80 dpi.
AlertOverlay::AlertOverlay(int screenWidth, int screenHeight, int dpi)
    : _width(screenWidth), _height(screenHeight), _unit(std::max(0.5, dpi / 160.0)),
      _root(make<Sprite>()) {
    _root->name = "alert";
    _root->visible = false;
}

void AlertOverlay::show(const NativeAlert* alert) {
    // The old tree goes first in both cases, so a null alert leaves an empty, hidden root.
    _root->removeAllChildren();
    _root->graphics.clear();
    _shown = alert != nullptr;
    _root->visible = _shown;
    if (!alert) return;

    // Drawn on the root's own graphics so that the dimming lies beneath the dialog, which is a
    // child.
    _root->graphics.beginFill(0x000000, DIM_ALPHA);
    _root->graphics.drawRect(0, 0, _width, _height);
    _root->graphics.endFill();

    double u = _unit;
    // The dialog keeps a margin on narrow screens: at 320 dpi it wants 540 pixels, but a 480 pixel
    // screen limits it to 412.8.
    double w = std::min(DIALOG_WIDTH * u, _width * 0.86);
    double inner = w - 2 * PADDING * u;
    auto title = makeText(alert->title, TITLE_SIZE * u, true, inner, 0x111111);
    title->name = "title";
    auto message = makeText(alert->message, MESSAGE_SIZE * u, false, inner, 0x222222);
    message->name = "message";
    // Both texts are created before the box because their measured heights decide its height and
    // so its centred position.
    double textH = title->height() + 4 * u + message->height();
    double h = PADDING * u * 2 + textH + BUTTON_HEIGHT * u;
    double x0 = (_width - w) / 2, y0 = (_height - h) / 2;

    auto box = make<Sprite>();
    box->name = "dialog";
    box->graphics.beginFill(DIALOG_COLOR, 0.97);
    box->graphics.drawRoundRect(0, 0, w, h, CORNER * 2 * u, CORNER * 2 * u);
    box->graphics.endFill();
    double ruleY = h - BUTTON_HEIGHT * u;
    box->graphics.beginFill(RULE_COLOR);
    // Half a unit would be thinner than a pixel at low densities, so the rule is at least one
    // pixel thick.
    box->graphics.drawRect(0, ruleY, w, std::max(1.0, u * 0.5));
    box->graphics.endFill();
    box->setPosition(x0, y0);
    _root->addChild(box);

    title->setPosition(PADDING * u, PADDING * u);
    message->setPosition(PADDING * u, PADDING * u + title->height() + 4 * u);
    box->addChild(title);
    box->addChild(message);

    int n = static_cast<int>(alert->buttons.size());
    // Buttons share the width equally. With no buttons the loop does not run and bw goes unused.
    double bw = w / n;
    for (int i = 0; i < n; ++i) {
        auto button = make<Sprite>();
        // Names count from 1 while buttonAt returns indexes from 0; the two must stay in step.
        button->name = "button" + std::to_string(i + 1);
        // An almost transparent fill gives the button its touch area.
        button->graphics.beginFill(DIALOG_COLOR, 0.01);
        button->graphics.drawRect(0, 0, bw, BUTTON_HEIGHT * u);
        button->graphics.endFill();
        // Each button after the first draws the divider on its own left edge, so none appears at
        // the dialog's border.
        if (i > 0) {
            button->graphics.beginFill(RULE_COLOR);
            button->graphics.drawRect(0, 0, std::max(1.0, u * 0.5), BUTTON_HEIGHT * u);
            button->graphics.endFill();
        }
        button->setPosition(bw * i, ruleY);
        // Only the first button's label is bold. The width leaves 4 units free on either side,
        // matching the label's x position.
        auto label =
            makeText(alert->buttons[i], BUTTON_SIZE * u, i == 0, bw - 8 * u, BUTTON_TEXT_COLOR);
        label->name = "label";
        label->setPosition(4 * u, (BUTTON_HEIGHT * u - label->height()) / 2);
        button->addChild(label);
        box->addChild(button);
    }
}

int AlertOverlay::buttonAt(double x, double y) const {
    if (!_shown || _root->numChildren() == 0) return -1;
    auto box = _root->getChildAt(0);
    // The first missing name ends the search, so the loop needs no button count.
    for (int i = 0;; ++i) {
        auto button = box->getChildByName("button" + std::to_string(i + 1));
        if (!button) return -1;
        if (button->getBounds(nullptr).contains(x, y)) return i;
    }
}

} // namespace veluna
