/*
 * Builds the bar in one pass and then turns button taps into events for whoever listens to it.
 * Children are added back to front: backdrop, outline, title, buttons. Title text goes through
 * setTitle, first with the makeup area and later from the handler registered with the Model, so
 * the Model and the bar are tied together until the destructor. Tapping help moves its button to
 * look 2, and closeHelp moves it back to look 1.
 */
#include "app/nav/TopNav.h"

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/nav/BarArt.h"
#include "platform/display/Fonts.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {
// Title type size as a share of the bar height.
constexpr double TITLE_SIZE = 0.34;
} // namespace

TopNav::TopNav(Model& model, Controller& controller) : _model(model) {
    // screenRect is inset by x on both sides, so the full width adds it twice: x 10 and width 300
    // give a bar 320 wide.
    const Rect& r = model.screenRect;
    _width = r.width + 2 * r.x;
    _height = controller.inchesToPixels(model.navHeight);
    // Drawn once and reused on every camera frame until something in it changes.
    cacheAsBitmap = true;

    bg = make<Shape>();
    bg->name = "bg";
    BarArt::drawBackdrop(*bg, _width, _height, BarArt::Edge::Bottom);
    addChild(bg);
    border = make<Shape>();
    border->name = "border";
    BarArt::drawOutline(*border, _width, _height);
    addChild(border);

    btnHamburger =
        Artwork::load(Artwork::path(controller, model, "nav/btnHamburger.svg"), "btnHamburger");
    btnHelp = Artwork::load(Artwork::path(controller, model, "nav/btnHelp.svg"), "btnHelp");
    btnClose = Artwork::load(Artwork::path(controller, model, "nav/btnClose.svg"), "btnClose");
    for (auto* b : {&btnHamburger, &btnHelp, &btnClose}) {
        Artwork::fitHeight(**b, _height);
        controller.setupHitState(**b);
    }
    btnHamburger->setPosition(0, 0);
    // Right-aligned by the scaled width, so fitHeight has to run first: in a bar 320 wide, a
    // button of nominal width 40 at scale 1.5 takes 60 and starts at 260.
    btnHelp->setPosition(_width - Artwork::nominalWidth(*btnHelp) * btnHelp->scaleX(), 0);
    btnClose->setPosition(_width - Artwork::nominalWidth(*btnClose) * btnClose->scaleX(), 0);
    btnClose->visible = false;

    currentCategory = make<Sprite>();
    currentCategory->name = "currentCategory";
    currentCategory->mouseEnabled = currentCategory->mouseChildren = false;
    section = make<TextField>();
    section->name = "section";
    section->setFont(Fonts::HELVETICA_67_MEDIUM_CONDENSED);
    section->setSize(std::max(8.0, _height * TITLE_SIZE));
    section->setColor(0xFFFFFF);
    section->setAlign(TextAlign::Center);
    // Keeps the title box clear of the buttons by a little more than one bar height at each side;
    // the floor of 1 below keeps the width positive on a very narrow bar.
    double inset = _height * 1.1;
    section->setWidth(std::max(1.0, _width - 2 * inset));
    section->setHeight(_height * TITLE_SIZE * 1.5 + 2 * TextField::GUTTER);
    section->setX(inset);
    currentCategory->addChild(section);
    addChild(currentCategory);
    addChild(btnHamburger);
    addChild(btnHelp);
    addChild(btnClose);

    setTitle("Scout " + Controller::upperCaseFirstLetter(model.makeupArea()));
    model.setTitleHandler([this](const std::string& title) { setTitle(title); });

    // No report names the menu button, so its tap is not reported.
    _hamburgerTap = btnHamburger->on(TouchEvent::TAP, [this] { dispatch(SLIDE_MENU); });
    _helpTap = btnHelp->on(TouchEvent::TAP, [this] {
        dispatch(HELP_TOGGLE);
        btnHelp->gotoAndStop(2);
        _model.track("Main", "-1", TrackingActions::SELECT_TOP_NAV_HELP, "Open");
    });
    _closeTap = btnClose->on(TouchEvent::TAP, [this] {
        dispatch(CLOSE);
        _model.track("Main", "-1", TrackingActions::SELECT_TOP_NAV_CLOSE, "Open");
    });
}

// The handler captures this, so it must not outlive the bar.
TopNav::~TopNav() { _model.setTitleHandler(nullptr); }

void TopNav::setTitle(const std::string& title) {
    section->setText(title);
    // Centred on the bar by the laid-out text, not by the box.
    section->setY((_height - section->textHeight()) / 2 - TextField::GUTTER);
}

// Call it once the help overlay has gone; it sends no event, so the view is not called back.
void TopNav::closeHelp() {
    _model.track("Main", "-1", TrackingActions::SELECT_TOP_NAV_HELP, "Close");
    btnHelp->gotoAndStop(1);
}

} // namespace veluna
