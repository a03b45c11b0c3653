#include "app/favorites/Favorites.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/types/DeviceType.h"
#include "platform/display/Fonts.h"
#include "platform/input/TouchEvent.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {

constexpr uint32_t LABEL_COLOR = 0xFFFFFF;
// The save button's label size, in its artwork's units, and the gap above the button.
constexpr double LABEL_SIZE = 22;
// The pill sits a little below the artwork's middle (its shadow is under it).
constexpr double LABEL_DROP = 1.5;
// Corner radius of the frame, as a share of its shorter side.
constexpr double CORNER_SHARE = 0.04;

} // namespace

Rect Favorites::panelSize(double screenWidth) {
    if (NARROW_SHARE * screenWidth < PANEL_W) {
        const double w = NARROW_SHARE * screenWidth;
        return {0, 0, w, w / NARROW_RATIO};
    }
    return {0, 0, PANEL_W, PANEL_H};
}

Favorites::Favorites(Model& model, Controller& controller)
    : _model(model), _controller(controller) {
    name = "favorites";
    const Rect& screen = model.screenRect;
    const double sw = screen.width + 2 * screen.x;
    const double sh = screen.height + 2 * screen.y;
    const Rect size = panelSize(sw);
    _w = size.width;
    _h = size.height;
    _b =
        controller.inchesToPixels(model.deviceType == DeviceType::IPHONE_5 ? MARGIN_SMALL : MARGIN);
    const double px = (sw - _w) / 2;
    // On short screens (4:3 phones) the lift would push the frame's top off the screen.
    const double py = std::max((sh - _h) / 2 - 2 * _b, _b + FRAME_LINE);

    _shield = make<Sprite>();
    _shield->name = "shield";
    _shield->graphics.beginFill(SHIELD_COLOR, SHIELD_ALPHA);
    _shield->graphics.drawRect(0, 0, sw, sh);
    _shield->graphics.endFill();
    addChild(_shield);

    _frame = make<Shape>();
    _frame->name = "frame";
    const double fw = _w + 2 * _b, fh = _h + 2 * _b;
    const double corner = 2 * CORNER_SHARE * std::min(fw, fh);
    _frame->graphics.lineStyle(FRAME_LINE, model.uiFeaturedBorder, 1.0);
    _frame->graphics.beginFill(model.uiFeaturedBG, 1.0);
    _frame->graphics.drawRoundRect(-_b, -_b, fw, fh, corner, corner);
    _frame->graphics.endFill();
    _frame->setPosition(px, py);
    addChild(_frame);

    // The list area is as large as the panel, rounded up to whole pixels; a press anywhere in it
    // scrolls, also between and below the thumbnails.
    _listArea = make<Scroller>(0, 0, int(std::ceil(_w)), int(std::ceil(_h)),
                               Scroller::Direction::Vertical, Scroller::IndicatorSide::Start);
    _listArea->name = "listArea";
    _listArea->setPosition(px, py);
    addChild(_listArea);

    _btnSave = Artwork::load(Artwork::path(_controller, _model, SAVE_ART), "btnSave");
    _saveLabel = make<TextField>();
    _saveLabel->name = "label";
    _saveLabel->mouseEnabled = false;
    _saveLabel->setFont(Fonts::HELVETICA_67_MEDIUM_CONDENSED);
    _saveLabel->setSize(LABEL_SIZE);
    _saveLabel->setColor(LABEL_COLOR);
    _saveLabel->setAlign(TextAlign::Center);
    const double saveW = Artwork::nominalWidth(*_btnSave),
                 saveH = Artwork::nominalHeight(*_btnSave);
    _saveLabel->setWidth(saveW);
    _saveLabel->setHeight(LABEL_SIZE * 1.5);
    _saveLabel->setText(SAVE_LABEL);
    _saveLabel->setPosition(0, (saveH - LABEL_SIZE * 1.5) / 2 + LABEL_DROP);
    _btnSave->addChild(_saveLabel);
    const double saveScale = saveW > 0 ? SAVE_SHARE * fw / saveW : 1;
    _btnSave->setScale(saveScale);
    _btnSave->setPosition((sw - saveW * saveScale) / 2, py + _h + _b + _b / 2);
    addChild(_btnSave);

    _btnSkip = Artwork::load(Artwork::path(_controller, _model, SKIP_ART), "btnSkip");
    const double skipScale = saveScale;
    _btnSkip->setScale(skipScale);
    _btnSkip->setPosition(px + _w + _b - Artwork::nominalWidth(*_btnSkip) * skipScale / 2,
                          py - _b - Artwork::nominalHeight(*_btnSkip) * skipScale / 2);
    _btnSkip->visible = false;
    addChild(_btnSkip);

    // A finger's height at least (the panel's foot has room for it).
    Artwork::padHitArea(*_btnSave, 0, controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES));
    for (MovieClip* button : {_btnSave.get(), _btnSkip.get()}) {
        button->mouseChildren = false;
        button->gotoAndStop(1);
        controller.setupHitState(*button);
        _subs.push_back(button->on(TouchEvent::TAP, [this] { close(); }));
    }

    readStore();
    if (!_records.empty()) loadFavorites();
}

void Favorites::readStore() {
    _records.clear();
    _skipped = 0;
    StoreDatabase* stores = _model.stores();
    if (!stores) return;
    Value stored = stores->store(StoreNames::FAVORITES).get(StoreNames::KEY_FAVORITES);
    if (stored.isUndefined()) return;
    if (!stored.isList()) {
        _skipped = 1;
        return;
    }
    for (const Value& record : stored.asList())
        if (auto readable = FavoritesThumb::readRecord(record)) _records.push_back(*readable);
        else ++_skipped;
}

void Favorites::loadFavorites() {
    _thumbs.clear();
    std::vector<std::shared_ptr<Node>> items;
    const double scale = _w / FavoritesThumb::ART_WIDTH;
    for (size_t i = 0; i < _records.size(); ++i) {
        auto thumb = make<FavoritesThumb>(_model, _controller, _records[i]);
        // Numbered, so that a script can reach any one of them.
        thumb->name = "thumb" + std::to_string(i);
        thumb->setScale(scale);
        thumb->setPosition(0, double(i) * FavoritesThumb::PITCH * scale);
        // The panel owns its scroll panel; a thumbnail kept after the panel has gone never asks.
        thumb->setDragTest([area = std::weak_ptr<Scroller>(_listArea)] {
            auto scroller = area.lock();
            return scroller && scroller->wasDragged();
        });
        items.push_back(thumb);
        _thumbs.push_back(std::move(thumb));
    }
    // The extent is the list's own height, so the last thumbnail scrolls fully into view.
    _listArea->load(items);
}

void Favorites::close() {
    Event event(CLOSE, true);
    dispatch(event);
}

} // namespace veluna
