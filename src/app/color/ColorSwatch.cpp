#include "app/color/ColorSwatch.h"

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "app/types/ShadeRecord.h"
#include "app/utils/AMFPHP.h"
#include "platform/display/Fonts.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

ColorSwatch::ColorSwatch(Value record, double side, Model& model, Controller& controller)
    : _details(std::move(record)), _color(ShadeRecord::color(_details)), _side(side), _model(model),
      _controller(controller) {
    name = "swatch" + std::to_string(ShadeRecord::colorId(_details));

    _swatch = make<Shape>();
    _swatch->name = "swatch";
    _swatch->graphics.beginFill(_color, 1.0);
    _swatch->graphics.drawRect(2, 2, side - 2, side - 2);
    _swatch->graphics.endFill();
    addChild(_swatch);

    _masker = make<Shape>();
    _masker->name = "masker";
    _masker->graphics.beginFill(0xFFFFFF, 1.0);
    _masker->graphics.drawRect(0, 0, side, side);
    _masker->graphics.endFill();
    // Kept out of the tree: a clip given in the swatch's own space, which holds also when the
    // whole strip is drawn through the scroll panel's clip.
    _swatch->setMask(_masker);

    const std::string art = Artwork::path(controller, model, ART);
    const double artWidth = Artwork::nominalSizeOf(art).first;
    _content = Artwork::loadAtScale(art, "content", artWidth > 0 ? side / artWidth : 1);
    // The look's frames come and go under the finger; the press must stay on a node that stays.
    _content->mouseChildren = false;
    addChild(_content);
    _heart = _content->findByName("heart");
    if (!_heart) {
        _heart = make<Sprite>();
        _heart->name = "heart";
        addChild(_heart);
    }

    _brand = make<TextField>();
    _brand->name = "brand";
    _brand->mouseEnabled = false;
    _brand->setFont(Fonts::HELVETICA_55_ROMAN);
    _brand->setSize(side * LABEL_SIZE);
    _brand->setColor(0xFFFFFF);
    _brand->setAlign(TextAlign::Center);
    _brand->setWidth(side);
    _brand->setHeight(side * LABEL_SIZE * 1.6);
    _brand->setY(side - side * LABEL_SIZE * 1.6 - 2);
    // The catalogue's absent marker reads as nothing, as in the product bar.
    fitText(*_brand, AMFPHP::colorField(_details, ShadeRecord::BRAND),
            side * (1 - 2 * LABEL_MARGIN));
    addChild(_brand);

    setLook(1);
    setFavorite(_controller.checkFavorites(ShadeRecord::colorId(_details)));

    _downSub = on(
        TouchEvent::TOUCH_DOWN, [this] { setLook(2); });
    _outSub = on(
        TouchEvent::TOUCH_ROLL_OUT, [this] { setLook(1); });
    _tapSub = on(TouchEvent::TAP, [this] { onTap(); });
    // A press that scrolled the strip ends without a tap: the pressed look goes with it.
    _upSub = on(TouchEvent::TOUCH_UP, [this] {
        if (_dragged && _dragged()) setLook(1);
    });
}

ColorSwatch::~ColorSwatch() = default;

void ColorSwatch::setLook(int look) { _content->gotoAndStop(look == 2 ? 2 : 1); }

int ColorSwatch::look() const { return _content->currentFrame(); }

void ColorSwatch::setFavorite(bool favorite) { _heart->visible = favorite; }

bool ColorSwatch::favorite() const { return _heart->visible; }

void ColorSwatch::onTap() {
    if (_dragged && _dragged()) {
        setLook(1);
        return;
    }
    if (!_controller.isNetworkUp()) {
        setLook(1);
        return;
    }
    _model.selectedSwatchDetails = _details;
    // Keep this swatch alive while listeners rebuild the strip.
    auto self = shared_from_this();
    Event e(SWATCH_SELECTED, true);
    dispatch(e);
    setLook(2);
}

void ColorSwatch::fitText(TextField& field, const std::string& text, double maxWidth) {
    field.setText(text);
    if (field.textWidth() <= maxWidth || text.empty()) return;
    // Cut whole UTF-8 characters from the end until the text and the ellipsis fit.
    std::string cut = ShadeRecord::clip(text, MAX_LABEL_BYTES);
    size_t lo = 0, hi = cut.size();
    auto prefix = [&](size_t n) {
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
        return cut.substr(0, n) + "\u2026";
    };
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        field.setText(prefix(mid));
        if (field.textWidth() <= maxWidth) lo = mid;
        else hi = mid - 1;
    }
    field.setText(lo > 0 ? prefix(lo) : std::string("\u2026"));
}

} // namespace veluna
