#include "app/favorites/FavoritesThumb.h"

#include <algorithm>
#include <filesystem>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/types/ColorText.h"
#include "app/types/MakeupArea.h"
#include "app/types/ShadeRecord.h"
#include "app/utils/AMFPHP.h"
#include "app/utils/CatalogAddress.h"
#include "platform/device/Device.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Fonts.h"
#include "platform/input/TouchEvent.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {

// Texts of the details block, in the thumbnail's units.
constexpr double BRAND_SIZE = 13, COLOR_SIZE = 21, LINE_SIZE = 14;
// Tops of the three lines, fixed rather than measured, so a long text is shortened and never
// pushes the next line down.
constexpr double BRAND_Y = 14, COLOR_Y = 33, LINE_Y = 62;
constexpr uint32_t BRAND_COLOR = 0xC9A46A, COLOR_COLOR = 0x3D1733, LINE_COLOR = 0x8A7F86;
// The details block runs from its left edge to this x, short of the heart.
constexpr double DETAILS_RIGHT = 424;
// Where the text block moves when the swatch is hidden: this far right of the swatch's place.
constexpr double NO_SWATCH_GAP = 4;
constexpr double SWATCH_TEXT_GAP = 12;
constexpr double SWATCH_INSET = 2.5;
// No label or address needs more; a hand-edited store cannot make every copy huge.
constexpr size_t MAX_TEXT_BYTES = 2048;

std::shared_ptr<TextField> detailText(const char* fieldName, double size, uint32_t color,
                                      const char* font) {
    // The box is one and a half times the text size, so a 14 unit text gets 21 units of height. It
    // takes no mouse input of its own.
    auto t = make<TextField>();
    t->name = fieldName;
    t->mouseEnabled = false;
    t->setFont(font);
    t->setSize(size);
    t->setColor(color);
    t->setHeight(size * 1.5);
    return t;
}

// Shows `text` in the field, shortened with an ellipsis to the field's width.
void showText(TextField& field, const std::string& text) {
    // The full text is tried first, so a text that fits keeps its end and gets no ellipsis.
    field.setText(text);
    const double room = field.boxWidth() - 2 * TextField::GUTTER;
    if (field.textWidth() <= room || text.empty()) return;
    // Steps back from a UTF-8 continuation byte to the start of its character, so a cut never
    // leaves half a character. Asked for 2 bytes of "aé", it keeps only "a", since byte 2 is the
    // second half of "é".
    auto prefix = [&](size_t n) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        return text.substr(0, n) + "\u2026";
    };
    // Binary search for the longest prefix that fits together with its ellipsis. If nothing fits,
    // lo stays 0 and the ellipsis stands alone.
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        // Rounded up so that the search ends: with lo = 3 and hi = 4, rounding down would try 3
        // again and again without moving lo.
        size_t mid = (lo + hi + 1) / 2;
        field.setText(prefix(mid));
        if (field.textWidth() <= room) lo = mid;
        else hi = mid - 1;
    }
    // The last width tried may have been too wide, so the field is set once more to the result.
    field.setText(prefix(lo));
}

// Never returns null: artwork that lacks the part, or has it as another node type, gets an empty
// clip of that name. The constructor can therefore set up every part even when the artwork did not
// load.
std::shared_ptr<MovieClip> partOrEmpty(const std::shared_ptr<MovieClip>& art,
                                       const char* partName) {
    if (auto found = std::dynamic_pointer_cast<MovieClip>(art->findByName(partName))) return found;
    auto empty = make<MovieClip>();
    empty->name = partName;
    art->addChild(empty);
    return empty;
}

bool isHexText(const std::string& text) {
    return !text.empty() && text.size() <= 6 &&
           std::all_of(
               text.begin(), text.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
}

std::string clipText(const std::string& text) {
    if (text.size() <= MAX_TEXT_BYTES) return text;
    // The byte at the cut is the first one dropped. If it continues a character, the cut moves
    // back and that whole character goes, so the result can be a little shorter than the limit.
    size_t n = MAX_TEXT_BYTES;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// Changes the stored favourites list and flushes it. Records of the list that no screen can read
// stay in it as they are; a stored value that is not a list at all is kept as the first element.
template <class Change> void changeFavorites(Model& model, Change change) {
    // Without a store the change is not run at all.
    StoreDatabase* stores = model.stores();
    if (!stores) return;
    LocalStore& store = stores->store(StoreNames::FAVORITES);
    // The list is read afresh for each change, so edits made by other rows since this one was
    // built are kept.
    Value stored = store.get(StoreNames::KEY_FAVORITES);
    ValueList list;
    if (stored.isList()) list = stored.asList();
    else if (!stored.isUndefined()) list.push_back(stored);
    change(list);
    store.set(StoreNames::KEY_FAVORITES, Value::list(std::move(list)));
    store.flush();
}

// Brands are shown in capitals, as headings are; only ASCII letters change.
std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

} // namespace

std::optional<Value> FavoritesThumb::readRecord(const Value& stored) {
    if (!stored.isList() || stored.size() < SHADE_FIELDS) return std::nullopt;
    const Value& color = stored[COLOR];
    if (!color.isText() || !isHexText(color.toText())) return std::nullopt;
    const int64_t id = stored[COLOR_ID].toInt(0);
    if (id <= 0) return std::nullopt;
    ValueList out(MAKEUP_AREA + 1);
    for (size_t i = 0; i < out.size(); ++i) {
        Value v = i < stored.size() ? stored[i] : Value();
        if (i == COLOR_ID) out[i] = Value(id);
        else if (i == 5) out[i] = Value(v.toInt(-1));
        else if (i == 6 || i == 7)
            // Carried along as they were, when they are plain values (texts cut as all are).
            out[i] = v.isList() || v.isDict() || v.isUndefined() ? Value::null()
                     : v.isText()                                ? Value(clipText(v.toText()))
                                                                 : v;
        else if (v.isText()) out[i] = Value(clipText(v.toText()));
        else out[i] = Value(std::string());
    }
    return Value::list(std::move(out));
}

std::string FavoritesThumb::shadeLabel(const std::string& name) {
    std::string out = name;
    // Only the first separator goes, and its two sides join directly: "Rose - 12" becomes
    // "Rose12".
    if (size_t at = out.find(" - "); at != std::string::npos) out.erase(at, 3);
    return out;
}

std::string FavoritesThumb::encodeURI(const std::string& text) {
    return CatalogAddress::encodeURI(text);
}

std::string FavoritesThumb::productImageURL(const std::string& address) {
    return CatalogAddress::productImageURL(address);
}

FavoritesThumb::FavoritesThumb(Model& model, Controller& controller, Value record)
    : _model(model), _controller(controller), _details(std::move(record)) {
    name = "favoritesThumb";
    _art = Artwork::load(Artwork::path(controller, model, ART), "art");
    addChild(_art);

    _productImage = partOrEmpty(_art, "productImage");
    _productSwatch = partOrEmpty(_art, "productSwatch");
    _productFavorite = partOrEmpty(_art, "productFavorite");
    _productBuy = partOrEmpty(_art, "productBuy");
    _cover = partOrEmpty(_art, "cover");
    _cover->mouseEnabled = false;
    _cover->mouseChildren = false;
    _cover->visible = false;

    _holder = make<Sprite>();
    _holder->name = "holder";
    _holder->mouseEnabled = false;
    _productImage->addChild(_holder);
    _picture = std::make_unique<ProductPicture>(_holder, [](Bitmap& picture, double w, double h) {
        const double k = IMAGE_SIDE / std::max(w, h);
        picture.setScale(k);
        picture.setPosition((HOLDER_SIZE - w * k) / 2, (HOLDER_SIZE - h * k) / 2);
    });

    // The colour lies under the swatch's frame.
    const Rect frame = _productSwatch->getLocalBounds();
    _swatch = make<Shape>();
    _swatch->name = "swatch";
    _swatch->graphics.beginFill(colorFromHexText(_details[COLOR].toText()), 1.0);
    // Inside the frame's outer hairline, with the frame's rounded corners.
    _swatch->graphics.drawRoundRect(frame.x + SWATCH_INSET, frame.y + SWATCH_INSET,
                                    frame.width - 2 * SWATCH_INSET, frame.height - 2 * SWATCH_INSET,
                                    10, 10);
    _swatch->graphics.endFill();
    _productSwatch->addChildAt(_swatch, 0);

    _brand = detailText("brand", BRAND_SIZE, BRAND_COLOR, Fonts::HELVETICA_67_MEDIUM_CONDENSED);
    _color = detailText("color", COLOR_SIZE, COLOR_COLOR, Fonts::HELVETICA_55_ROMAN);
    _line = detailText("line", LINE_SIZE, LINE_COLOR, Fonts::HELVETICA_45_LIGHT);
    auto details = make<Sprite>();
    details->name = "productDetails";
    details->mouseEnabled = false;
    details->mouseChildren = false;
    details->addChild(_brand);
    details->addChild(_color);
    details->addChild(_line);
    _productDetails = details;
    _art->addChild(details);

    const bool altImage = _model.project == ALT_IMAGE_PROJECT;
    const double swatchRight = _productSwatch->x() + frame.x + frame.width;
    if (altImage) {
        _productSwatch->visible = false;
        layoutDetails(_productSwatch->x() + frame.x + NO_SWATCH_GAP);
    } else {
        layoutDetails(swatchRight + SWATCH_TEXT_GAP);
    }
    // The catalogue's absent marker reads as nothing, as in the product bar.
    showText(*_brand, upperCase(AMFPHP::colorField(_details, BRAND)));
    showText(*_line, AMFPHP::colorField(_details, PRODUCT_LINE));
    showText(*_color, shadeLabel(AMFPHP::colorField(_details, SHADE_NAME)));
    _buyURL = _details[BUY_URL].toText();

    const std::string image = _details[altImage ? ALT_IMAGE_URL : IMAGE_URL].toText();
    if (image != "NULL" && image.size() > 7) loadImage(image);
    else _picture->clear();

    _productFavorite->gotoAndStop(2);
    for (MovieClip* button : {_productFavorite.get(), _productBuy.get()}) {
        button->mouseChildren = false;
        controller.setupHitState(*button);
    }
    controller.setupHitState(*_productImage);
    _productImage->mouseChildren = false;
    _subs.push_back(_productFavorite->on(
        TouchEvent::TAP,
        [this] {
            if (tapAllowed()) toggleFavorite();
        }));
    _subs.push_back(_productBuy->on(
        TouchEvent::TAP,
        [this] {
            if (tapAllowed()) buy();
        }));
    _subs.push_back(_productImage->on(TouchEvent::TAP, [this] {
        if (tapAllowed()) tryOn();
    }));
}

FavoritesThumb::~FavoritesThumb() = default;

void FavoritesThumb::layoutDetails(double x) {
    _productDetails->setPosition(x, 0);
    // Whatever lies between x and the right limit goes to the texts: x = 124 leaves 300 units. A
    // start beyond the limit gives 0 rather than a negative width.
    const double width = std::max(0.0, DETAILS_RIGHT - x);
    for (const auto& field : {_brand, _color, _line}) field->setWidth(width);
    _brand->setY(BRAND_Y);
    _color->setY(COLOR_Y);
    _line->setY(LINE_Y);
}

void FavoritesThumb::loadImage(const std::string& address) {
    // Stored records name web pictures only.
    _picture->load(address);
}

void FavoritesThumb::toggleFavorite() {
    const int64_t id = _details[COLOR_ID].toInt(0);
    const std::string idText = std::to_string(id);
    if (!isFavorite()) {
        _model.track(PAGE_NAME, "-1", TrackingActions::TOGGLE_FAVORITE_ON, "-1", "-1", idText);
        Value favorite = ShadeRecord::favorite(_details, _model.makeupArea());
        changeFavorites(_model, [&](ValueList& list) { list.push_back(std::move(favorite)); });
        _productFavorite->gotoAndStop(2);
        _cover->visible = false;
    } else {
        _model.track(PAGE_NAME, "-1", TrackingActions::TOGGLE_FAVORITE_OFF, "-1", "-1", idText);
        changeFavorites(_model, [id](ValueList& list) {
            std::erase_if(list, [id](const Value& fav) {
                return fav.isList() && fav.size() > COLOR_ID && fav[COLOR_ID].toInt(0) == id;
            });
        });
        _productFavorite->gotoAndStop(1);
        _cover->visible = true;
    }
}

void FavoritesThumb::buy() {
    _model.track(PAGE_NAME, "-1", TrackingActions::SELECT_FAVORITE_BUY, "-1", "-1", "");
    Device::instance().openUrl(_buyURL);
}

void FavoritesThumb::tryOn() {
    _model.track(PAGE_NAME, "-1", TrackingActions::SELECT_FAVORITE_TRY, "-1", "-1", "");
    // The model is filled before either event is sent, since listeners may read the selection from
    // it.
    _model.selectedSwatchDetails = _details;
    _model.setHex(colorFromHexText(_details[COLOR].toText()));
    // When the record names no known area, the model keeps its current makeup, asset type and
    // area, and only the shade changes.
    if (const MakeupArea* area = MakeupArea::find(_details[MAKEUP_AREA].toText())) {
        _model.currentMakeup = std::string(area->key);
        _model.assetType = area->assetType;
        _model.setMakeupArea(std::string(area->area));
    }
    // The selection goes out before the close, so it is announced while the panel has not yet been
    // asked to close.
    Event selected(SWATCH_SELECTED, true);
    dispatch(selected);
    Event close(CLOSE, true);
    dispatch(close);
}

} // namespace veluna
