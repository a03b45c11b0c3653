#include "app/share/Countdown.h"

#include <string>

#include "app/model/Model.h"
#include "platform/anim/Tween.h"
#include "platform/core/EventLoop.h"
#include "platform/display/Fonts.h"

namespace veluna {

namespace {

constexpr uint32_t DISC_COLOR = 0x3D1733;
constexpr double DISC_ALPHA = 0.55;
constexpr uint32_t RING_COLOR = 0xFFFFFF;
constexpr uint32_t NUMBER_COLOR = 0xFFFFFF;
constexpr uint32_t NUMBER_BACK_COLOR = 0xC8385C;
// Number height and the back layer's offset, as shares of the counter's width.
constexpr double NUMBER_SHARE = 0.62;
constexpr double BACK_OFFSET_SHARE = 0.025;
constexpr double RING_SHARE = 0.02;

std::shared_ptr<TextField> numberField(const char* fieldName, double fontSize, uint32_t color,
                                       double boxWidth) {
    auto t = make<TextField>();
    t->name = fieldName;
    t->mouseEnabled = false;
    t->setFont(Fonts::HELVETICA_87_HEAVY_CONDENSED);
    t->setSize(fontSize);
    t->setColor(color);
    t->setAlign(TextAlign::Center);
    t->setWidth(boxWidth);
    t->setHeight(fontSize * 1.3);
    return t;
}

} // namespace

Countdown::Countdown(const Model& model) {
    name = "countdown";
    const double w = model.screenRect.width + 2 * model.screenRect.x;
    const double h = model.screenRect.height + 2 * model.screenRect.y;

    _bg = make<Shape>();
    _bg->name = "bg";
    _bg->graphics.beginFill(0x000000, 1.0);
    _bg->graphics.drawRect(0, 0, w, h);
    _bg->graphics.endFill();
    _bg->setAlpha(0);
    addChild(_bg);
    // Shapes pass touches to their parent, so the countdown itself takes every touch.
    graphics.beginFill(0x000000, 0.0);
    graphics.drawRect(0, 0, w, h);
    graphics.endFill();

    const double size = w * COUNTER_SHARE;
    _counter = make<Sprite>();
    _counter->name = "counter";
    _counter->mouseEnabled = false;
    auto disc = make<Shape>();
    disc->name = "disc";
    disc->graphics.beginFill(DISC_COLOR, DISC_ALPHA);
    disc->graphics.drawCircle(size / 2, size / 2, size / 2);
    disc->graphics.endFill();
    disc->graphics.lineStyle(size * RING_SHARE, RING_COLOR, 0.9);
    disc->graphics.drawCircle(size / 2, size / 2, size / 2 - size * RING_SHARE);
    _counter->addChild(disc);
    const double counterWidth = size;
    const double numberSize = size * NUMBER_SHARE;
    _secondsBack = numberField("secondsBack", numberSize, NUMBER_BACK_COLOR, counterWidth);
    _seconds = numberField("seconds", numberSize, NUMBER_COLOR, counterWidth);
    _counter->addChild(_secondsBack);
    _counter->addChild(_seconds);
    _counter->setPosition((w - size) / 2, (h - size) / 2);
    addChild(_counter);

    _flash = make<Shape>();
    _flash->name = "flash";
    _flash->graphics.beginFill(0xFFFFFF, 1.0);
    _flash->graphics.drawRect(0, 0, w, h);
    _flash->graphics.endFill();
    _flash->setAlpha(0);
    addChild(_flash);

    show(START);
    if (EventLoop* loop = EventLoop::instanceIfAny())
        _timer = loop->setTimeout(STEP_MS, [this] { next(); });
}

Countdown::~Countdown() {
    // The flash's tween ends here without its onComplete: a countdown discarded before the flash
    // ended takes no photo.
    Tween::killTweensOf(_flash);
}

void Countdown::show(int number) {
    _number = number;
    const std::string text = std::to_string(number);
    _seconds->setText(text);
    _secondsBack->setText(text);
    // The figures are centred by their measured height.
    const double size = _counter->getChildByName("disc")->getLocalBounds().width;
    // The gutter is taken off because the text starts that far inside its box: at size 200 and
    // text height 120 the figures begin at 40 and the box at 40 less the gutter.
    const double textY = (size - _seconds->textHeight()) / 2 - TextField::GUTTER;
    _seconds->setPosition(0, textY);
    // Shifted right and down by the same share, 5 at size 200, which makes the coloured copy look
    // like a shadow.
    _secondsBack->setPosition(size * BACK_OFFSET_SHARE, textY + size * BACK_OFFSET_SHARE);
}

void Countdown::next() {
    if (_number > 1) {
        show(_number - 1);
        if (EventLoop* loop = EventLoop::instanceIfAny())
            _timer = loop->setTimeout(STEP_MS, [this] { next(); });
        return;
    }
    startFlash();
}

void Countdown::startFlash() {
    _flashing = true;
    Tween::to(_flash, FLASH_SECONDS).alpha(1).onComplete([this] { dispatch(COMPLETE); });
}

} // namespace veluna
