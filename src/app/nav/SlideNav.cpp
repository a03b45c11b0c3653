#include "app/nav/SlideNav.h"

#include <algorithm>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "app/nav/BarArt.h"
#include "app/types/MakeupArea.h"
#include "platform/anim/Tween.h"
#include "platform/core/EventLoop.h"
#include "platform/display/Fonts.h"
#include "platform/display/TextField.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {
// The menu's width in inches, by screen shape.
constexpr double WIDE_WIDTH_IN = 1.0;
constexpr double NARROW_WIDTH_IN = 1.25;
// Gap between the header and the first button, and the handle's height, in header heights.
constexpr double BUTTON_GAP = 0.2;
constexpr double SWIPE_HEIGHT = 0.7;
// The logo's height in the header, in header heights.
constexpr double LOGO_HEIGHT = 0.62;
// The cosmetics heading's height in row units, and the least it narrows to on a short screen.
constexpr double HEADING_HEIGHT = 60, MIN_HEADING_HEIGHT = 30;
// The least row height on a short screen (7 mm).
constexpr double LEAST_TOUCH_INCHES = 7.0 / 25.4;

std::shared_ptr<Shape> panelBackdrop(double w, double h) {
    auto bg = make<Shape>();
    bg->name = "bg";
    bg->graphics.beginFill(BarArt::PLUM_DEEP, 1.0);
    bg->graphics.drawRect(0, 0, w, h);
    bg->graphics.endFill();
    // A thin plum edge where the menu meets the picture.
    bg->graphics.beginFill(BarArt::PLUM, 1.0);
    bg->graphics.drawRect(w - 1, 0, 1, h);
    bg->graphics.endFill();
    return bg;
}

// Capitals with a thin space between letters: the headings' letter-spaced look.
std::string spaced(const std::string& caps) {
    // Works byte by byte, so the text has to be plain ASCII; "ABC" gets two spaces, none at either
    // end.
    std::string out;
    for (size_t i = 0; i < caps.size(); ++i) {
        if (i) out += "\u2009";
        out += caps[i];
    }
    return out;
}
} // namespace

SlideNav::SlideNav(Model& model, Controller& controller) : _model(model) {
    const Rect& r = model.screenRect;
    _screenHeight = r.height + 2 * r.y;
    _width = controller.inchesToPixels(model.isWidescreen ? WIDE_WIDTH_IN : NARROW_WIDTH_IN);
    _header = controller.inchesToPixels(model.navHeight);
    const double s = _width / SlideNavItem::ROW_WIDTH;
    // Rows a finger hits: 7.5 mm apart where the screen has room for all of them, at least
    // 7 mm on a short screen, where the gap under the header goes and the cosmetics heading
    // narrows first; never less than the artwork's own height.
    const double rows = 2 + double(MAKEUP_AREAS.size());
    const double space = _screenHeight - _header;
    double gap = BUTTON_GAP * _header, headingH = HEADING_HEIGHT * s;
    const double wanted = controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES);
    const double least = controller.inchesToPixels(LEAST_TOUCH_INCHES) + 1;
    double rowH = std::min(wanted, (space - gap - headingH) / rows);
    if (rowH < least) {
        gap = 0;
        headingH = std::max(MIN_HEADING_HEIGHT * s, space - rows * least);
        rowH = std::min(wanted, (space - headingH) / rows);
    }
    rowH = std::max(rowH, SlideNavItem::ROW_HEIGHT * s);
    const double rowUnits = rowH / s, headingUnits = headingH / s;
    setX(-_width);
    // Drawn once and reused on every camera frame until something in it changes.
    cacheAsBitmap = true;

    bg = panelBackdrop(_width, _screenHeight);
    addChild(bg);

    header = make<Sprite>();
    header->name = "header";
    header->graphics.beginFill(BarArt::PLUM, 1.0);
    header->graphics.drawRect(0, 0, _width, _header);
    header->graphics.endFill();
    header->graphics.beginFill(BarArt::ROSE, 1.0);
    header->graphics.drawRect(0, _header - 2, _width, 2);
    header->graphics.endFill();
    logo = Artwork::load(Artwork::path(controller, model, "menu/logo.svg"), "logo");
    Artwork::fitHeight(*logo, _header * LOGO_HEIGHT);
    if (logo->artworkWidth() * logo->scaleX() > _width * 0.9)
        Artwork::fitWidth(*logo, _width * 0.9);
    logo->setPosition((_width - logo->artworkWidth() * logo->scaleX()) / 2,
                      (_header - logo->artworkHeight() * logo->scaleY()) / 2);
    header->addChild(logo);

    double y = _header + gap;
    btnFeatured = make<SlideNavItem>("Featured", -1, SlideNavItem::ROW_WIDTH, rowUnits);
    btnFeatured->name = "btnFeatured";
    btnBrands = make<SlideNavItem>("Brands", -1, SlideNavItem::ROW_WIDTH, rowUnits);
    btnBrands->name = "btnBrands";
    for (auto* b : {&btnFeatured, &btnBrands}) {
        (*b)->setScale(s);
        (*b)->setPosition(0, y);
        addChild(*b);
        y += rowH;
    }

    headerCosmetics = make<Sprite>();
    headerCosmetics->name = "headerCosmetics";
    headerCosmetics->mouseEnabled = headerCosmetics->mouseChildren = false;
    {
        auto label = make<TextField>();
        label->name = "label";
        label->setFont(Fonts::HELVETICA_67_MEDIUM_CONDENSED);
        label->setSize(17);
        label->setColor(BarArt::MAUVE);
        label->setWidth(SlideNavItem::ROW_WIDTH - SlideNavItem::LABEL_X);
        label->setHeight(30);
        // The label and its gold rule keep to the heading's foot.
        label->setPosition(SlideNavItem::LABEL_X, headingUnits - 34);
        label->setText(spaced("COSMETICS"));
        headerCosmetics->graphics.beginFill(BarArt::PLUM_DEEP, 1.0);
        headerCosmetics->graphics.drawRect(0, 0, SlideNavItem::ROW_WIDTH, headingUnits);
        headerCosmetics->graphics.endFill();
        headerCosmetics->graphics.beginFill(BarArt::GOLD, 1.0);
        headerCosmetics->graphics.drawRect(SlideNavItem::LABEL_X, headingUnits - 3, 28, 2);
        headerCosmetics->graphics.endFill();
        headerCosmetics->addChild(label);
    }
    headerCosmetics->setScale(s);
    headerCosmetics->setY(y);
    addChild(headerCosmetics);
    y += headingH;

    int index = 0;
    for (const MakeupArea& area : MAKEUP_AREAS) {
        auto row =
            make<SlideNavItem>(std::string(area.label), index++, SlideNavItem::ROW_WIDTH, rowUnits);
        // Named by the label without spaces, so that a script can name the row ("LipGloss").
        std::string rowName;
        for (char c : area.label)
            if (c != ' ') rowName += c;
        row->name = rowName;
        row->setScale(s);
        row->setY(y);
        y += rowH;
        addChild(row);
        SlideNavItem* raw = row.get();
        _subs.push_back(row->on(TouchEvent::TOUCH_DOWN, [this, raw] { onRowTouched(*raw); }));
        _rows.push_back(std::move(row));
    }

    navFeatured = make<Sprite>();
    navFeatured->name = "navFeatured";
    navFeatured->addChild(panelBackdrop(_width, _screenHeight - _header));
    featuredScroller = make<Sprite>();
    featuredScroller->name = "featuredScroller";
    featuredScroller->setY(btnFeatured->y() - _header);
    navFeatured->addChild(featuredScroller);

    navBrands = make<Sprite>();
    navBrands->name = "navBrands";
    navBrands->addChild(panelBackdrop(_width, _screenHeight - _header));
    btnNone = make<SlideNavItem>("None", -1, SlideNavItem::ROW_WIDTH / 2, rowUnits);
    btnNone->name = "btnNone";
    btnAll = make<SlideNavItem>("All", -1, SlideNavItem::ROW_WIDTH / 2, rowUnits);
    btnAll->name = "btnAll";
    btnNone->setScale(s);
    btnAll->setScale(s);
    // Above the brand list, which begins a header's height into the panel.
    const double choiceY = std::max(0.0, std::min(BUTTON_GAP * _header, _header - rowH));
    btnNone->setPosition(0, choiceY);
    btnAll->setPosition(_width / 2, choiceY);
    navBrands->addChild(btnNone);
    navBrands->addChild(btnAll);
    brandScroller = make<Sprite>();
    brandScroller->name = "brandScroller";
    brandScroller->setY(_header);
    navBrands->addChild(brandScroller);
    for (auto* p : {&navFeatured, &navBrands}) {
        (*p)->setPosition(-_width, _header);
        (*p)->visible = false;
        addChild(*p);
    }

    addChild(header);

    btnSwipe = Artwork::load(Artwork::path(controller, model, "menu/btnSwipe.svg"), "btnSwipe");
    Artwork::fitHeight(*btnSwipe, SWIPE_HEIGHT * _header);
    btnSwipe->setPosition(_width, (_screenHeight - SWIPE_HEIGHT * _header) / 2);
    {
        // The handle takes a finger's square of touches, reaching out over the picture.
        const double touch = controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES);
        const Rect art = btnSwipe->getBounds(nullptr);
        const double w = std::max(art.width, touch), h = std::max(art.height, touch);
        Artwork::setHitArea(*btnSwipe,
                            Rect{btnSwipe->x(), btnSwipe->y() + (art.height - h) / 2, w, h});
    }
    btnSwipe->visible = false;
    addChild(btnSwipe);

    for (Node* control :
         {static_cast<Node*>(btnFeatured.get()), static_cast<Node*>(btnBrands.get()),
          static_cast<Node*>(logo.get()), static_cast<Node*>(btnSwipe.get())}) {
        _subs.push_back(control->on(
            TouchEvent::TOUCH_DOWN, [this, control] { onMainTouched(*control); }));
    }
    _subs.push_back(btnAll->on(TouchEvent::TOUCH_DOWN, [this] {
        btnAll->select(true);
        enableBtnNone();
        selectAllBrands();
    }));
    _subs.push_back(btnNone->on(TouchEvent::TOUCH_DOWN, [this] {
        btnNone->select(true);
        enableBtnAll();
        selectNoBrands();
    }));

    loadBrandList();
    loadDefaultCosmetics();
}

SlideNav::~SlideNav() {
    for (Node* n : {static_cast<Node*>(this), static_cast<Node*>(navFeatured.get()),
                    static_cast<Node*>(navBrands.get())})
        Tween::killTweensOf(n);
}

// Differs from -_width as soon as an opening slide has moved the menu, and stays so during a
// closing slide until the menu arrives.
bool SlideNav::isOpen() const { return x() != -_width; }

void SlideNav::slide(const std::shared_ptr<Node>& node, double toX, bool hideAtEnd) {
    // A new slide replaces the node's running one, even one that has not ticked yet.
    Tween::killTweensOf(node);
    Tween t = Tween::to(node, SLIDE_SECONDS).x(toX).ease(Ease::cubicOut);
    if (hideAtEnd) {
        // Held weakly so that a pending completion does not keep the panel alive; if the node is
        // gone by then, nothing happens.
        std::weak_ptr<Node> weak = node;
        t.onComplete([weak] {
            if (auto n = weak.lock()) n->visible = false;
        });
    }
}

void SlideNav::show() {
    if (EventLoop* loop = EventLoop::instanceIfAny()) _shownAt = loop->now();
    btnSwipe->visible = true;
    slide(shared_from_this(), 0, false);
}

// Keeps one row selected by clearing all of them first, then copies that area's key, area name and
// asset type into the model. An id outside the table makes at() throw.
void SlideNav::onRowTouched(SlideNavItem& row) {
    for (auto& r : _rows) r->select(false);
    row.select(true);
    const MakeupArea& area = MAKEUP_AREAS.at(static_cast<size_t>(row.id));
    _model.currentMakeup = std::string(area.key);
    _model.setMakeupArea(std::string(area.area));
    _model.assetType = area.assetType;
}

void SlideNav::onMainTouched(Node& control) {
    if (&control == logo.get()) {
        EventLoop* loop = EventLoop::instanceIfAny();
        if (loop && loop->now() - _shownAt < OPENING_GRACE_MS) return;
    }
    for (auto* b : {btnFeatured.get(), btnBrands.get()}) {
        b->setLook(1);
        b->mouseEnabled = b->mouseChildren = false;
    }
    if (&control == btnFeatured.get()) {
        btnFeatured->setLook(2);
        btnBrands->mouseEnabled = btnBrands->mouseChildren = true;
        if (navBrands->visible) {
            bool wasOpen = navBrands->mouseEnabled;
            Tween::killTweensOf(navBrands);
            navBrands->visible = false;
            if (wasOpen) dispatch(UPDATE_BRANDS);
        }
        navFeatured->setX(-_width);
        navFeatured->visible = navFeatured->mouseEnabled = true;
        addChild(navFeatured);
        addChild(header);
        addChild(btnSwipe);
        slide(navFeatured, 0, false);
    } else if (&control == btnBrands.get()) {
        loadBrandList();
        btnBrands->setLook(2);
        btnFeatured->mouseEnabled = btnFeatured->mouseChildren = true;
        if (navFeatured->visible) {
            Tween::killTweensOf(navFeatured);
            navFeatured->visible = false;
        }
        navBrands->setX(-_width);
        navBrands->visible = navBrands->mouseEnabled = true;
        addChild(navBrands);
        addChild(header);
        addChild(btnSwipe);
        slide(navBrands, 0, false);
    } else if (&control == logo.get()) {
        forceHideAll();
    } else if (&control == btnSwipe.get()) {
        hide();
    }
}

bool SlideNav::closePanel() {
    // A panel on its way out is already closed: a second tap during its slide goes a level
    // further instead of closing it twice (so the brand filter is re-run once).
    // A closing panel stops answering touches at once; that marks it as closed.
    auto opened = [](const Sprite& p) { return p.visible && p.mouseEnabled; };
    // Opening one panel hides the other, so at most one of these two tests holds.
    if (opened(*navFeatured)) {
        navFeatured->mouseEnabled = false;
        slide(navFeatured, -_width, true);
        return true;
    }
    if (opened(*navBrands)) {
        navBrands->mouseEnabled = false;
        slide(navBrands, -_width, true);
        // Sent as the slide starts, not when it ends, so listeners need not wait for the
        // animation.
        dispatch(UPDATE_BRANDS);
        return true;
    }
    return false;
}

// Goes back one level per call: with a panel open the first call closes the panel and leaves the
// menu and its handle, and the second slides the menu out.
void SlideNav::hide() {
    if (!closePanel()) {
        btnSwipe->visible = false;
        slide(shared_from_this(), -_width, false);
    }
    resetMainButtons();
}

void SlideNav::update() { hide(); }

void SlideNav::updateSwipe(int offsetX) {
    // Only -1 closes; any other offset is ignored.
    if (offsetX == -1) hide();
}

// Closes the panel and the menu together, whatever closePanel() returns. An open brands panel
// still announces UPDATE_BRANDS on the way.
void SlideNav::forceHideAll() {
    closePanel();
    slide(shared_from_this(), -_width, false);
    resetMainButtons();
    btnSwipe->visible = false;
}

void SlideNav::resetMainButtons() {
    for (auto* b : {btnAll.get(), btnNone.get(), btnFeatured.get(), btnBrands.get()})
        b->select(false);
    btnSwipe->mouseEnabled = btnSwipe->mouseChildren = true;
    logo->mouseEnabled = logo->mouseChildren = true;
}

void SlideNav::loadCorrectButtonFromLanding() {
    // loadDefaultCosmetics() only selects a row, so the old selection has to be cleared here or
    // two rows would look chosen.
    for (auto& r : _rows) r->select(false);
    loadDefaultCosmetics();
}

void SlideNav::loadDefaultCosmetics() {
    const MakeupArea* area = MakeupArea::find(_model.makeupArea());
    if (!area) area = MAKEUP_AREAS.data();
    size_t index = static_cast<size_t>(area - MAKEUP_AREAS.data());
    _rows.at(index)->select(true);
    _model.currentMakeup = std::string(area->key);
}

void SlideNav::enableBtnAll() { btnAll->select(false); }

void SlideNav::enableBtnNone() { btnNone->select(false); }

void SlideNav::setFeaturedList(std::shared_ptr<Sprite> list) {
    if (!list) return;
    navFeatured->removeChild(featuredScroller.get());
    featuredScroller = std::move(list);
    navFeatured->addChild(featuredScroller);
}

void SlideNav::setBrandList(std::shared_ptr<Sprite> list, BrandList calls) {
    if (!list) return;
    navBrands->removeChild(brandScroller.get());
    brandScroller = std::move(list);
    navBrands->addChild(brandScroller);
    _brandList = std::move(calls);
    if (_brandList.load) _brandList.load(true);
}

void SlideNav::loadBrandList() {
    if (_brandList.load) _brandList.load(false);
}

void SlideNav::selectAllBrands() {
    if (_brandList.selectAll) _brandList.selectAll();
}

void SlideNav::selectNoBrands() {
    if (_brandList.selectNone) _brandList.selectNone();
}

} // namespace veluna
