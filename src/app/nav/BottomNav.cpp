#include "app/nav/BottomNav.h"

#include <string>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/nav/BarArt.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

BottomNav::BottomNav(Model& model, Controller& controller)
    : _model(model), _controller(controller) {
    const Rect& r = model.screenRect;
    _width = r.width + 2 * r.x;
    _height = controller.inchesToPixels(model.navHeight);
    setY(r.height + 2 * r.y - _height);
    // Drawn once and reused on every camera frame until something in it changes.
    cacheAsBitmap = true;

    bg = make<Shape>();
    bg->name = "bg";
    BarArt::drawBackdrop(*bg, _width, _height, BarArt::Edge::Top);
    addChild(bg);
    border = make<Shape>();
    border->name = "border";
    BarArt::drawOutline(*border, _width, _height);
    addChild(border);

    struct Slot {
        std::shared_ptr<MovieClip>* button;
        const char* name;
    };
    const Slot slots[] = {{&btnScout, "btnScout"},
                          {&btnFavorite, "btnFavorite"},
                          {&btnShare, "btnShare"},
                          {&btnClear, "btnClear"},
                          {&btnOptions, "btnOptions"}};
    int i = 0;
    for (const Slot& s : slots) {
        auto button = Artwork::load(
            Artwork::path(controller, model, std::string("nav/") + s.name + ".svg"), s.name);
        Artwork::fitHeight(*button, _height);
        double w = Artwork::nominalWidth(*button) * button->scaleX();
        button->setPosition((i + 0.5) * _width / 5 - w / 2, 0);
        controller.setupHitState(*button);
        addChild(button);
        MovieClip* raw = button.get();
        _taps[i] = button->on(TouchEvent::TAP, [this, raw] { onTap(*raw); });
        *s.button = std::move(button);
        ++i;
    }
    _taps[5] = btnClear->on(TouchEvent::DOUBLE_TAP, [this] {
        if (std::string(Model::ENVIRONMENT) == "DEVELOPMENT" && _statsToggle) _statsToggle();
    });

    for (MovieClip* b :
         {btnScout.get(), btnFavorite.get(), btnShare.get(), btnClear.get(), btnOptions.get()})
        enableButton(*b);
    checkFavoriteButton();
}

// The report goes out before the event, so it precedes whatever the listeners do. For scout, the
// section is also set first, so listeners to LOAD_CAPTURE already read "Scout".
void BottomNav::onTap(MovieClip& button) {
    // A disabled button ignores taps; the check also covers a tap that was under way when the
    // button was switched off.
    if (!button.mouseEnabled) return;
    if (&button == btnClear.get()) {
        _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_NAV_CLEAR);
        dispatch(CLEAR);
    } else if (&button == btnFavorite.get()) {
        _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_NAV_FAVORITE);
        btnFavorite->gotoAndStop(2);
        dispatch(LOAD_FAVORITE);
        checkFavoriteButton();
    } else if (&button == btnShare.get()) {
        _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_NAV_SHARE);
        dispatch(LOAD_SHARE);
    } else if (&button == btnScout.get()) {
        _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_NAV_SCOUT);
        _model.setSection("Scout");
        dispatch(LOAD_CAPTURE);
    } else if (&button == btnOptions.get()) {
        _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_NAV_OPTIONS);
        dispatch(LOAD_OPTIONS);
    }
}

void BottomNav::enableButton(MovieClip& button) { Artwork::setEnabled(button, true); }

void BottomNav::disableButton(MovieClip& button) { Artwork::setEnabled(button, false); }

// A favourites tap that finds nothing saved therefore sends LOAD_FAVORITE and then LOAD_SCOUTED.
void BottomNav::checkFavoriteButton() {
    if (_controller.checkFavorites()) {
        enableFavoriteButton();
    } else {
        disableFavoriteButton();
        dispatch(LOAD_SCOUTED);
    }
}

void BottomNav::enableFavoriteButton() { enableButton(*btnFavorite); }

void BottomNav::disableFavoriteButton() { disableButton(*btnFavorite); }

void BottomNav::disableButtonsDuringCapture() {
    for (MovieClip* b : {btnScout.get(), btnClear.get(), btnShare.get()}) disableButton(*b);
    // The favourites button keeps its look; it only fades and stops answering.
    btnFavorite->setAlpha(Artwork::DISABLED_ALPHA);
    btnFavorite->mouseEnabled = btnFavorite->mouseChildren = false;
}

void BottomNav::enableButtonsDuringTryOn() {
    for (MovieClip* b : {btnScout.get(), btnClear.get(), btnShare.get(), btnOptions.get()})
        enableButton(*b);
    // Repeats the test of checkFavoriteButton without calling it, because that would also send
    // LOAD_SCOUTED when nothing is saved.
    if (_controller.checkFavorites()) enableFavoriteButton();
    else disableFavoriteButton();
}

} // namespace veluna
