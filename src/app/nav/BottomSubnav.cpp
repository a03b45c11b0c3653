#include "app/nav/BottomSubnav.h"

#include <algorithm>
#include <cmath>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/types/ColorText.h"
#include "app/types/ShadeRecord.h"
#include "app/utils/CatalogAddress.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/display/Fonts.h"
#include "platform/input/TouchEvent.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {

// Texts of the try-on page, as shares of the page height (units).
constexpr double BRAND_SIZE = 13, COLOR_SIZE = 19, LINE_SIZE = 13;
constexpr double BRAND_Y = 12, COLOR_Y = 33, LINE_Y = 62;
constexpr uint32_t BRAND_COLOR = 0xC9A46A, COLOR_COLOR = 0xFFFFFF, LINE_COLOR = 0xD98FA3;
// Gap between the swatch frame and the texts, and between the texts and the bar's right edge.
constexpr double TEXT_GAP = 10;

// A part that the artwork lacks, or that is not a MovieClip, is replaced by an empty clip added to
// the page under the same name, so callers can attach listeners and change frames without null
// checks.
std::shared_ptr<MovieClip> partOrEmpty(const std::shared_ptr<MovieClip>& page,
                                       const std::string& name) {
    if (auto found = std::dynamic_pointer_cast<MovieClip>(page->findByName(name))) return found;
    auto empty = make<MovieClip>();
    empty->name = name;
    page->addChild(empty);
    return empty;
}

std::shared_ptr<TextField> detailText(const std::string& name, double size, uint32_t color,
                                      bool bold) {
    auto t = make<TextField>();
    t->name = name;
    t->mouseEnabled = false;
    t->setFont(bold ? Fonts::HELVETICA_67_MEDIUM_CONDENSED : Fonts::HELVETICA_55_ROMAN);
    t->setSize(size);
    t->setColor(color);
    t->setHeight(size * 1.5);
    return t;
}

// Shows `text` in the field, shortened with an ellipsis to the field's width.
void showText(TextField& field, const std::string& text) {
    const std::string clipped = ShadeRecord::clip(text, 160);
    field.setText(clipped);
    const double room = field.boxWidth() - 2 * TextField::GUTTER;
    if (field.textWidth() <= room || clipped.empty()) return;
    // Binary search for the longest prefix that fits together with its ellipsis: lo is the longest
    // length accepted so far, hi the longest still possible.
    size_t lo = 0, hi = clipped.size();
    // Steps back over UTF-8 continuation bytes (binary 10xxxxxx) so that a cut never splits a
    // character; a cut after the first byte of a two-byte letter moves to before that letter.
    auto prefix = [&](size_t n) {
        while (n > 0 && (static_cast<unsigned char>(clipped[n]) & 0xC0) == 0x80) --n;
        return clipped.substr(0, n) + "\u2026";
    };
    while (lo < hi) {
        // Rounds up so that the search ends: with lo 3 and hi 4 it tries 4, whereas rounding down
        // would try 3 again and leave lo unchanged forever.
        size_t mid = (lo + hi + 1) / 2;
        field.setText(prefix(mid));
        if (field.textWidth() <= room) lo = mid;
        else hi = mid - 1;
    }
    // The last length tried may have been too wide, so the accepted one is set again. If nothing
    // fits, lo is 0 and the ellipsis stands alone.
    field.setText(prefix(lo));
}

} // namespace

BottomSubnav::BottomSubnav(Model& model, Controller& controller, Requests requests)
    : _model(model), _controller(controller), _requests(std::move(requests)) {
    name = "bottomSubnav";
    // Drawn once and kept until a button, text or picture changes.
    cacheAsBitmap = true;

    const Rect& screen = _model.screenRect;
    _barWidth = screen.width + 2 * screen.x;
    _barHeight = _controller.inchesToPixels(_model.swatchSize);
    const double screenHeight = screen.height + 2 * screen.y;
    setPosition(0, screenHeight - _controller.inchesToPixels(_model.navHeight) - _barHeight);

    _bg = make<Shape>();
    _bg->name = "bg";
    _bg->graphics.beginFill(BG_COLOR, BG_ALPHA);
    _bg->graphics.drawRect(0, 0, _barWidth, _barHeight);
    _bg->graphics.endFill();
    _bg->graphics.beginFill(BG_EDGE_COLOR, 1.0);
    _bg->graphics.drawRect(0, 0, _barWidth, 1);
    _bg->graphics.endFill();
    addChild(_bg);

    _border = make<Shape>();
    _border->name = "border";
    _border->graphics.lineStyle(BORDER, 0x000000, 1.0);
    _border->graphics.drawRect(0, 0, _barWidth, _barHeight);
    addChild(_border);

    layoutCapturePage();
    layoutTryOnPage();
    // No screen of this app loads the brand options page; it stays an empty page.
    _optionsBrand = make<MovieClip>();
    _optionsBrand->name = "optionsBrand";
    _optionsBrand->visible = false;
    addChild(_optionsBrand);
}

BottomSubnav::~BottomSubnav() = default;

void BottomSubnav::layoutCapturePage() {
    const std::string file = Artwork::path(_controller, _model, CAPTURE_ART);
    const double artHeight = Artwork::nominalSizeOf(file).second;
    _colorCapture = Artwork::loadAtScale(file, "colorCapture",
                                         _barHeight / (artHeight > 0 ? artHeight : PAGE_HEIGHT));
    _colorCapture->visible = false;
    addChild(_colorCapture);
    _btnStart = partOrEmpty(_colorCapture, "btnStart");
    _btnSave = partOrEmpty(_colorCapture, "btnSave");
    _btnWhite = partOrEmpty(_colorCapture, "btnWhite");
    spreadCaptureButtons();

    for (const auto& button : {_btnStart, _btnSave}) {
        button->mouseChildren = false;
        _controller.setupHitState(*button);
        MovieClip* b = button.get();
        _subs.push_back(button->on(
            TouchEvent::TOUCH_DOWN, [b] { b->gotoAndStop(2); }));
        _subs.push_back(button->on(
            TouchEvent::TOUCH_UP, [b] { b->gotoAndStop(1); }));
        _subs.push_back(button->on(TouchEvent::TOUCH_ROLL_OUT, [b] { b->gotoAndStop(1); }));
    }
    _subs.push_back(_btnStart->on(TouchEvent::TAP, [this] {
        _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_SUBNAV_SCAN);
        dispatch(START_SCAN);
    }));
    _subs.push_back(_btnSave->on(TouchEvent::TAP, [this] {
        if (!_btnSave->mouseEnabled) return;
        _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_SUBNAV_SAVE);
        _model.setSection("Try-On");
        dispatch(SAVE_CONTINUE);
    }));
    enableCaptureButton(*_btnStart);
    disableCaptureButton(*_btnSave);
    setUpWhiteButton();
    // Each at least a finger high (the bar has room for it).
    const double scale = _colorCapture->scaleX() > 0 ? _colorCapture->scaleX() : 1;
    const double touch = _controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES) / scale;
    for (const auto& button : {_btnStart, _btnSave, _btnWhite})
        Artwork::padHitArea(*button, 0, std::min(touch, _barHeight / scale));
}

void BottomSubnav::spreadCaptureButtons() {
    // Evenly across the bar, in page units; where the three do not fit with a gap of
    // MIN_BUTTON_GAP between them, each is scaled down about its own centre line until they do.
    const double scale = _colorCapture->scaleX() > 0 ? _colorCapture->scaleX() : 1;
    const std::shared_ptr<MovieClip> buttons[] = {_btnStart, _btnSave, _btnWhite};
    const double pageWidth = _barWidth / scale;
    double sum = 0;
    for (const auto& b : buttons) sum += b->getLocalBounds().width;
    const double gaps = double(std::size(buttons) + 1);
    const double k = sum > 0 ? std::min(1.0, (pageWidth - gaps * MIN_BUTTON_GAP) / sum) : 1.0;
    const double gap = (pageWidth - sum * k) / gaps;
    double x = 0;
    for (const auto& b : buttons) {
        const Rect r = b->getLocalBounds();
        b->setScale(k);
        // Vertically about the page's middle, where the artwork centres its pills.
        b->setY(PAGE_HEIGHT / 2 * (1 - k));
        b->setX(x + gap - r.x * k);
        x += gap + r.width * k;
    }
}

void BottomSubnav::setUpWhiteButton() {
    // Press feedback by brightness only: the two looks say whether a reference is set.
    _btnWhite->mouseChildren = false;
    _controller.setupHitState(*_btnWhite);
    _subs.push_back(_btnWhite->on(TouchEvent::TAP, [this] { dispatch(SET_WHITE); }));
    showWhiteSet(false);
}

void BottomSubnav::showWhiteSet(bool set) { _btnWhite->gotoAndStop(set ? 2 : 1); }

void BottomSubnav::layoutTryOnPage() {
    const std::string file = Artwork::path(_controller, _model, TRY_ON_ART);
    const double artHeight = Artwork::nominalSizeOf(file).second;
    _tryOnScale = _barHeight / (artHeight > 0 ? artHeight : PAGE_HEIGHT);
    _faceTracking = Artwork::loadAtScale(file, "faceTracking", _tryOnScale);
    _faceTracking->visible = false;
    addChild(_faceTracking);

    _productBuy = partOrEmpty(_faceTracking, "productBuy");
    _productFavorite = partOrEmpty(_faceTracking, "productFavorite");
    _productImage = partOrEmpty(_faceTracking, "productImage");
    _productSwatch = partOrEmpty(_faceTracking, "productSwatch");

    _holder = make<Sprite>();
    _holder->name = "holder";
    _holder->setPosition(5, 5);
    _productImage->addChild(_holder);
    _picture = std::make_unique<ProductPicture>(
        _holder, [this](Bitmap& picture, double w, double h) { placePicture(picture, w, h); });

    _swatch = make<Shape>();
    _swatch->name = "swatch";
    _productSwatch->addChildAt(_swatch, 0);
    paintSwatch(_model.hex());

    _productDetails = make<Sprite>();
    _productDetails->name = "productDetails";
    const Rect swatchBox = _productSwatch->getBounds(_faceTracking.get());
    const double textX = std::max(swatchBox.right(), 0.0) + TEXT_GAP;
    _productDetails->setX(textX);
    const double textWidth = std::max(0.0, _barWidth / _tryOnScale - textX - TEXT_GAP);
    _brand = detailText("brand", BRAND_SIZE, BRAND_COLOR, true);
    _color = detailText("color", COLOR_SIZE, COLOR_COLOR, false);
    _line = detailText("line", LINE_SIZE, LINE_COLOR, false);
    const std::pair<std::shared_ptr<TextField>, double> rows[] = {
        {_brand, BRAND_Y}, {_color, COLOR_Y}, {_line, LINE_Y}};
    for (const auto& [field, y] : rows) {
        field->setWidth(textWidth);
        field->setY(y);
        _productDetails->addChild(field);
    }
    // The details block takes touches over its whole box (for its press feedback).
    _productDetails->graphics.beginFill(0xFFFFFF, 0.0);
    _productDetails->graphics.drawRect(0, 0, textWidth, PAGE_HEIGHT);
    _productDetails->graphics.endFill();
    _faceTracking->addChild(_productDetails);
    showText(*_brand, DEFAULT_BRAND);
    showText(*_color, DEFAULT_COLOR);
    showText(*_line, DEFAULT_LINE);

    _productLogo = make<Sprite>();
    _productLogo->name = "productLogo";
    _productLogo->visible = false;
    _faceTracking->addChild(_productLogo);

    Node* const pressable[] = {_productDetails.get(), _productLogo.get(), _productBuy.get(),
                               _productFavorite.get()};
    for (Node* n : pressable) _controller.setupHitState(*n);
    _productBuy->mouseChildren = false;
    _productFavorite->mouseChildren = false;
    {
        // Buy over the heart at the bar's left edge: each takes a finger's width from the edge
        // (the picture beside them takes no touches) and a finger's height. The heart keeps to
        // the bar's foot, where the bottom bar's buttons begin, reaching past it only as far as
        // a short bar makes it; buy reaches up over the camera picture.
        const double touch = _controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES) / _tryOnScale;
        const double least = (_controller.inchesToPixels(LEAST_TOUCH_INCHES) + 1) / _tryOnScale;
        const double bottom = _barHeight / _tryOnScale;
        const Rect buy = _productBuy->getBounds(_faceTracking.get());
        const Rect heart = _productFavorite->getBounds(_faceTracking.get());
        if (buy.width > 0 && heart.width > 0) {
            const double buyMiddle = buy.y + buy.height / 2;
            const double heartMiddle = heart.y + heart.height / 2;
            const double split = std::max(std::min((buyMiddle + heartMiddle) / 2, bottom - touch),
                                          buyMiddle + 1 / _tryOnScale);
            const double x = std::max(0.0, std::min(buy.x, heart.x));
            const double w = std::max({buy.right(), heart.right(), x + touch}) - x;
            // From the page's space to the button's parent's.
            auto place = [this](Node& button, const Rect& r) {
                const Node* parent = button.parent();
                if (!parent) return;
                const Point a = _faceTracking->localToLocal({r.x, r.y}, parent);
                const Point b = _faceTracking->localToLocal({r.right(), r.bottom()}, parent);
                Artwork::setHitArea(button, Rect{std::min(a.x, b.x), std::min(a.y, b.y),
                                                 std::abs(b.x - a.x), std::abs(b.y - a.y)});
            };
            place(*_productBuy, Rect{x, split - touch, w, touch});
            place(*_productFavorite, Rect{x, split, w, std::max(bottom, split + least) - split});
        }
        _productImage->mouseEnabled = _productImage->mouseChildren = false;
        _productSwatch->mouseEnabled = _productSwatch->mouseChildren = false;
    }
    _subs.push_back(_productBuy->on(
        TouchEvent::TAP, [this] { openBuyLink(); }));
    _subs.push_back(_productFavorite->on(TouchEvent::TAP, [this] { toggleFavorite(); }));
    setBuyEnabled(false);
    setHeart(_controller.checkFavorites(ShadeRecord::colorId(_model.selectedSwatchDetails)));
}

void BottomSubnav::load(const std::string& page) {
    _colorCapture->visible = false;
    _faceTracking->visible = false;
    _optionsBrand->visible = false;
    if (page == PAGE_CAPTURE) _colorCapture->visible = true;
    else if (page == PAGE_OPTIONS_BRAND) _optionsBrand->visible = true;
}

// The capture buttons' look and touch state change together here and in disableCaptureButton(), so
// a dimmed button is also one that takes no touches.
void BottomSubnav::enableCaptureButton(MovieClip& button) {
    button.gotoAndStop(1);
    button.setAlpha(1.0);
    button.mouseEnabled = true;
}

void BottomSubnav::disableCaptureButton(MovieClip& button) {
    button.gotoAndStop(1);
    button.setAlpha(Artwork::DISABLED_ALPHA);
    button.mouseEnabled = false;
}

void BottomSubnav::updateProduct(const Value& record) {
    const int64_t id = ShadeRecord::colorId(record);
    const uint64_t number = ++_lookups;
    _pending = number;
    _deadline.reset();
    if (EventLoop* loop = EventLoop::instanceIfAny())
        _deadline = loop->setTimeout(
            LOOKUP_WAIT_MS, [this, number] { onProductFailed(number); });
    _lookup = _requests.colorFromID(id, [this, number](Expected<Value> answer) {
        if (answer) onProduct(number, *answer);
        else onProductFailed(number);
    });
}

void BottomSubnav::abandonLookup() {
    if (!_pending) return;
    _deadline.reset();
    _pending = 0;
    _lookup = {}; // its answer, if it comes, is heard by nobody
    ++_lookups;
}

void BottomSubnav::onProduct(uint64_t lookup, const Value& answer) {
    // Only the latest selection's details are shown; an earlier, slower answer is dropped, and
    // so is one that comes after the wait for it ended.
    if (lookup != _lookups || _pending != lookup) return;
    _deadline.reset();
    if (!answer.isList()) {
        onProductFailed(lookup);
        return;
    }
    _pending = 0;
    auto field = [&answer](size_t i) {
        return ShadeRecord::clip(AMFPHP::colorField(answer, i), ShadeRecord::MAX_TEXT_BYTES);
    };
    showText(*_brand, field(AMFPHP::COLOR_BRAND));
    showText(*_color, field(AMFPHP::COLOR_NAME));
    showText(*_line, field(AMFPHP::COLOR_PRODUCT_LINE));

    const std::string image = field(AMFPHP::COLOR_IMAGE_URL);
    if (image.size() > 7) loadProductImage(image);
    else _picture->clear();

    const std::string hexText = field(AMFPHP::COLOR_HEX);
    uint32_t color = colorFromHexText(hexText);
    if (hexText.empty() || (color == 0 && hexText.find_first_not_of('0') != std::string::npos))
        color = ShadeRecord::color(_model.selectedSwatchDetails);
    paintSwatch(color);

    const std::string buy = field(AMFPHP::COLOR_BUY_URL);
    _productLineURL = !buy.empty() && !image.empty() ? buy : std::string();
    setBuyEnabled(!_productLineURL.empty());

    setHeart(_controller.checkFavorites(ShadeRecord::colorId(_model.selectedSwatchDetails)));
    _faceTracking->visible = true;
    dispatch(PRODUCT_SETTLED);
}

void BottomSubnav::onProductFailed(uint64_t lookup) {
    if (lookup != _lookups || _pending != lookup) return;
    _pending = 0;
    _deadline.reset();
    dispatch(PRODUCT_SETTLED);
    dispatch(PRODUCT_FAILED);
}

void BottomSubnav::paintSwatch(uint32_t color) {
    _swatchColor = color;
    // Without clearing, each new colour would be drawn over the old rectangles and the drawing
    // would grow with every product.
    _swatch->graphics.clear();
    _swatch->graphics.beginFill(color, 1.0);
    _swatch->graphics.drawRect(SWATCH_X, SWATCH_Y, SWATCH_W, SWATCH_H);
    _swatch->graphics.endFill();
}

std::string BottomSubnav::encodeURI(const std::string& text) {
    return CatalogAddress::encodeURI(text);
}

std::string BottomSubnav::productImageURL(const std::string& address) {
    return CatalogAddress::productImageURL(address);
}

void BottomSubnav::loadProductImage(const std::string& address) {
    // Catalogue data names web pictures only.
    _picture->load(address);
}

// Fits the longer side and lets the other follow, then centres the result in the holder. A 400 by
// 200 picture on a bar 300 units wide would get 240, is capped at 88 and becomes 88 by 44 at (1,
// 23). Both w and h must be above zero, as they are divided by.
void BottomSubnav::placePicture(Bitmap& picture, double w, double h) const {
    double shownW, shownH;
    if (w >= h) {
        shownW = std::min(_barWidth / _tryOnScale * IMAGE_SHARE, IMAGE_MAX);
        shownH = h * shownW / w;
    } else {
        shownH = std::min(_barHeight / _tryOnScale * IMAGE_SHARE, IMAGE_MAX);
        shownW = w * shownH / h;
    }
    picture.setScaleX(shownW / w);
    picture.setScaleY(shownH / h);
    picture.setPosition((HOLDER_SIZE - shownW) / 2, (HOLDER_SIZE - shownH) / 2);
}

// The frame is also the stored state of the heart: toggleFavorite() reads frame 2 as "is a
// favourite", so the two must agree on the numbers.
void BottomSubnav::setHeart(bool favorite) { _productFavorite->gotoAndStop(favorite ? 2 : 1); }

void BottomSubnav::reloadAfterFavoritesSaved() {
    setHeart(_controller.checkFavorites(ShadeRecord::colorId(_model.selectedSwatchDetails)));
}

void BottomSubnav::toggleFavorite() {
    const Value& r = _model.selectedSwatchDetails;
    const int64_t id = ShadeRecord::colorId(r);
    StoreDatabase* stores = _model.stores();
    if (id <= 0 || !stores) return;
    LocalStore& store = stores->store(StoreNames::FAVORITES);
    Value stored = store.get(StoreNames::KEY_FAVORITES);
    ValueList list = stored.isList() ? stored.asList() : ValueList{};
    const std::string idText = std::to_string(id);
    if (_productFavorite->currentFrame() != 2) {
        _model.track("Main", "-1", TrackingActions::TOGGLE_FAVORITE_ON, "-1", "-1", idText);
        list.push_back(ShadeRecord::favorite(r, _model.makeupArea()));
        store.set(StoreNames::KEY_FAVORITES, Value::list(std::move(list)));
        store.flush();
        setHeart(true);
        dispatch(SET_FAVORITE);
    } else {
        _model.track("Main", "-1", TrackingActions::TOGGLE_FAVORITE_OFF, "-1", "-1", idText);
        std::erase_if(list, [id](const Value& fav) {
            return fav.isList() && fav.size() > ShadeRecord::COLOR_ID &&
                   fav[ShadeRecord::COLOR_ID].toInt(0) == id;
        });
        store.set(StoreNames::KEY_FAVORITES, Value::list(std::move(list)));
        store.flush();
        setHeart(false);
        dispatch(UNSET_FAVORITE);
    }
}

void BottomSubnav::openBuyLink() {
    if (_productLineURL.empty()) return;
    _model.track("Main", "-1", TrackingActions::SELECT_BOTTOM_SUBNAV_BUY);
    Device::instance().openUrl(_productLineURL);
}

void BottomSubnav::setBuyEnabled(bool enabled) {
    _productBuy->setAlpha(enabled ? 1.0 : Artwork::DISABLED_ALPHA);
    _productBuy->mouseEnabled = enabled;
}

// Swatch, picture, heart and link keep their last values; onProduct() rewrites them all before it
// shows the page again.
void BottomSubnav::resetProduct() {
    _faceTracking->visible = false;
    showText(*_brand, DEFAULT_BRAND);
    showText(*_line, DEFAULT_LINE);
    showText(*_color, DEFAULT_COLOR);
}

} // namespace veluna
