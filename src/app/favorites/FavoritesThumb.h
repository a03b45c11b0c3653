#pragma once
// One stored favourite in the favourites panel: the product picture, the colour swatch, brand,
// product line and shade name, a heart and a buy button. The heart removes the favourite from the
// store (a veil then covers the thumbnail, which stays until the panel is built again) and adds
// it back at the end of the list with the current makeup area. Tapping the picture tries the shade
// on: the model takes the record and its colour, switches to the area the favourite was saved
// under, and "swatchSelected" and then "close" bubble up to the main view.
//
// Records come from the device's store and may have been written by an older version or edited
// by hand: `readRecord` turns a stored record into one the thumbnail can show, or refuses it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/components/ProductPicture.h"
#include "platform/core/Subscription.h"
#include "platform/core/Value.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"

namespace veluna {

class Controller;
class Model;

class FavoritesThumb : public Sprite {
public:
    static constexpr const char* ART = "favorites/thumb.svg";
    // The strip's swatch event, which the main view answers for both.
    static constexpr const char* SWATCH_SELECTED = "swatchSelected";
    static constexpr const char* CLOSE = "close";
    static constexpr const char* PAGE_NAME = "Favorites";
    // The project whose catalogue keeps its product pictures at the alternative address.
    static constexpr const char* ALT_IMAGE_PROJECT = "Lorimel";
    // Record positions.
    static constexpr size_t COLOR = 0, PRODUCT_LINE = 1, SHADE_NAME = 2, BRAND = 3, COLOR_ID = 4,
                            BUY_URL = 8, IMAGE_URL = 9, ALT_IMAGE_URL = 10, MAKEUP_AREA = 11;
    static constexpr size_t SHADE_FIELDS = 11;
    // The artwork's natural width and the list's pitch, in its units.
    static constexpr double ART_WIDTH = 540, PITCH = 100;
    static constexpr double HOLDER_SIZE = 90, IMAGE_SIDE = 88;

    // A copy of a stored record that a thumbnail can show: twelve values, texts where texts are
    // read ("" for anything else), the colour id as an integer. Nothing when the record is not a
    // list of at least eleven values, its colour is not hexadecimal text or its colour id is not
    // a positive integer (or the text of one).
    static std::optional<Value> readRecord(const Value& stored);
    // The shade name as shown: its first " - " removed ("12 - Rose - Matte" gives
    // "12Rose - Matte").
    static std::string shadeLabel(const std::string& name);
    // The picture address kept for a catalogue address: encoded as a complete address, then the
    // escapes of the en dash and degree sign of the catalogue's old encoding put back as the
    // characters themselves.
    static std::string productImageURL(const std::string& address);
    static std::string encodeURI(const std::string& text);

    // `record` is a record as readRecord gives it.
    FavoritesThumb(Model& model, Controller& controller, Value record);
    ~FavoritesThumb() override;
    const char* typeName() const override { return "FavoritesThumb"; }

    const Value& details() const { return _details; }
    const std::string& buyURL() const { return _buyURL; }
    bool isFavorite() const { return _productFavorite->currentFrame() == 2; }

    // A tap on the list that scrolled it is not a choice; the panel tells the thumbnail.
    void setDragTest(std::function<bool()> wasDragged) { _wasDragged = std::move(wasDragged); }

    // The touch actions (also what a tap on each part runs).
    void toggleFavorite();
    void buy();
    void tryOn();

    const std::shared_ptr<MovieClip>& art() const { return _art; }
    const std::shared_ptr<Node>& productImage() const { return _productImage; }
    const std::shared_ptr<Sprite>& holder() const { return _holder; }
    const std::shared_ptr<Loader>& imageLoader() const { return _picture->loader(); }
    const std::shared_ptr<Node>& productSwatch() const { return _productSwatch; }
    const std::shared_ptr<Shape>& swatchShape() const { return _swatch; }
    const std::shared_ptr<MovieClip>& productFavorite() const { return _productFavorite; }
    const std::shared_ptr<MovieClip>& productBuy() const { return _productBuy; }
    const std::shared_ptr<Node>& cover() const { return _cover; }
    const std::shared_ptr<TextField>& brand() const { return _brand; }
    const std::shared_ptr<TextField>& line() const { return _line; }
    const std::shared_ptr<TextField>& color() const { return _color; }
    const std::string& imageURL() const { return _picture->url(); }

private:
    void layoutDetails(double x);
    void loadImage(const std::string& address);
    bool tapAllowed() const { return !_wasDragged || !_wasDragged(); }

    Model& _model;
    Controller& _controller;
    Value _details;
    std::string _buyURL;
    std::shared_ptr<MovieClip> _art;
    std::shared_ptr<Node> _productImage, _productSwatch, _productDetails, _cover;
    std::shared_ptr<MovieClip> _productFavorite, _productBuy;
    std::shared_ptr<Sprite> _holder;
    std::unique_ptr<ProductPicture> _picture;
    std::shared_ptr<Shape> _swatch;
    std::shared_ptr<TextField> _brand, _line, _color;
    std::function<bool()> _wasDragged;
    std::vector<Subscription> _subs;
};

} // namespace veluna
