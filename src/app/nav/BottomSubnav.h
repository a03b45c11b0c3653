#pragma once
// The product bar: the strip directly above the bottom bar, as wide as the screen and one swatch
// size high, with one page per screen. The capture page carries the scan button `btnStart`, the
// save button `btnSave` and the white reference button `btnWhite`; the try-on page shows the
// selected shade's product (picture, colour, brand, shade name, product line), a heart for the
// favourites and a buy button.
//
// Product details come from GetColorFromID for the selected shade's colour id. Lookups are
// numbered and only the latest one's answer is shown. A field that is absent or "NULL" is shown
// empty (and the buy button is off without a link) rather than keeping the previous product's
// text. A lookup that faults or gets no answer within LOOKUP_WAIT_MS lifts the view's blocker all
// the same and announces PRODUCT_FAILED; `abandonLookup` gives up the wait without a word. Only web
// addresses from the catalogue are fetched or opened.
//
// Page units: each page is drawn in artwork units and scaled uniformly to the bar's height (the
// try-on page is 100 units high); positions inside the pages are in those units.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/components/ProductPicture.h"
#include "app/utils/AMFPHP.h"
#include "app/utils/Requests.h"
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

class BottomSubnav : public Sprite {
public:
    // The capture page's announcements, the texts of the sampler's own START_SCAN and
    // SAVE_CONTINUE: scan the colour under the target, and go on to the try-on.
    static constexpr const char* START_SCAN = "startScan";
    static constexpr const char* SAVE_CONTINUE = "saveContinue";
    // The white reference button was tapped (the sampler decides what it does).
    static constexpr const char* SET_WHITE = "setWhite";
    static constexpr const char* SET_FAVORITE = "setFavorite";
    static constexpr const char* UNSET_FAVORITE = "unsetFavorite";
    // A product lookup ended without details (fault, no answer in time, unreadable answer).
    static constexpr const char* PRODUCT_FAILED = "productFailed";
    // A product's details have been shown or its lookup failed (the view hides its input
    // blocker); sent before PRODUCT_FAILED.
    static constexpr const char* PRODUCT_SETTLED = "productSettled";

    static constexpr const char* PAGE_CAPTURE = "colorCapture";
    static constexpr const char* PAGE_TRY_ON = "faceTracking";
    static constexpr const char* PAGE_OPTIONS_BRAND = "optionsBrand";

    static constexpr const char* CAPTURE_ART = "subnav/capture.svg";
    static constexpr const char* TRY_ON_ART = "subnav/tryon.svg";

    static constexpr const char* DEFAULT_BRAND = "Brand";
    static constexpr const char* DEFAULT_LINE = "Product";
    static constexpr const char* DEFAULT_COLOR = "Color";

    // Try-on page geometry, in page units.
    static constexpr double PAGE_HEIGHT = 100;
    static constexpr double HOLDER_SIZE = 90;
    static constexpr double IMAGE_MAX = 88;
    static constexpr double IMAGE_SHARE = 0.8;
    static constexpr double SWATCH_X = 5.5, SWATCH_Y = 5.5, SWATCH_W = 41.5, SWATCH_H = 89;
    static constexpr double DETAILS_MARGIN = 10;
    static constexpr double BORDER = 2;
    // The least gap between the capture page's buttons and at its ends, in page units.
    static constexpr double MIN_BUTTON_GAP = 12;
    static constexpr uint32_t BG_COLOR = 0x3D1733;
    static constexpr double BG_ALPHA = 0.85;
    static constexpr uint32_t BG_EDGE_COLOR = 0x5E2A4F;
    // The smallest touch area of a control whose bar leaves no room for more (7 mm).
    static constexpr double LEAST_TOUCH_INCHES = 7.0 / 25.4;

    // How long a product lookup is waited for: one record read by its id, which the reference
    // catalogue answers in milliseconds; the user waits behind the blocker meanwhile.
    static constexpr double LOOKUP_WAIT_MS = 8000;

    // The product lookups go through `requests` (by default the gateway client's connection).
    BottomSubnav(Model& model, Controller& controller, Requests requests = {});
    ~BottomSubnav() override;
    const char* typeName() const override { return "BottomSubnav"; }

    // Hides every page, then shows the capture page ("colorCapture") or the options page
    // ("optionsBrand"); "faceTracking" shows nothing until product details arrive.
    void load(const std::string& page);
    // Looks up and shows the product of a ShadeRecord.
    void updateProduct(const Value& record);
    // Stops waiting for the latest lookup: the page stays as it is and the answer is dropped.
    void abandonLookup();
    // The heart from the favourites store, for the selected shade.
    void reloadAfterFavoritesSaved();
    void enableCaptureButton(MovieClip& button);
    void disableCaptureButton(MovieClip& button);
    // btnWhite's look: the second while a white reference is set.
    void showWhiteSet(bool set);
    // The try-on page hidden and its texts back to "Brand", "Product", "Color".
    void resetProduct();

    // The encoding of a complete address: letters, digits, - _ . ! ~ * ' ( ) and the reserved
    // ; / ? : & = + $ , @ # stay; every other byte becomes %XX.
    static std::string encodeURI(const std::string& text);
    // The image address as kept: encoded once, with the en dash and the degree sign put back.
    static std::string productImageURL(const std::string& address);

    // Pages and their parts.
    const std::shared_ptr<MovieClip>& colorCapture() const { return _colorCapture; }
    const std::shared_ptr<MovieClip>& faceTracking() const { return _faceTracking; }
    const std::shared_ptr<MovieClip>& optionsBrand() const { return _optionsBrand; }
    const std::shared_ptr<MovieClip>& btnStart() const { return _btnStart; }
    const std::shared_ptr<MovieClip>& btnSave() const { return _btnSave; }
    const std::shared_ptr<MovieClip>& btnWhite() const { return _btnWhite; }
    const std::shared_ptr<MovieClip>& productBuy() const { return _productBuy; }
    const std::shared_ptr<MovieClip>& productFavorite() const { return _productFavorite; }
    const std::shared_ptr<Sprite>& holder() const { return _holder; }
    const std::shared_ptr<Loader>& imageLoader() const { return _picture->loader(); }
    const std::shared_ptr<TextField>& brand() const { return _brand; }
    const std::shared_ptr<TextField>& color() const { return _color; }
    const std::shared_ptr<TextField>& line() const { return _line; }
    const std::shared_ptr<Shape>& swatchShape() const { return _swatch; }
    uint32_t swatchColor() const { return _swatchColor; }
    const std::string& productLineURL() const { return _productLineURL; }
    const std::string& productLineImageURL() const { return _picture->url(); }
    double barWidth() const { return _barWidth; }
    double barHeight() const { return _barHeight; }
    double tryOnScale() const { return _tryOnScale; }
    bool lookupPending() const { return _pending != 0; }

private:
    void layoutCapturePage();
    void spreadCaptureButtons();
    void setUpWhiteButton();
    void layoutTryOnPage();
    void onProduct(uint64_t lookup, const Value& answer);
    void onProductFailed(uint64_t lookup);
    void paintSwatch(uint32_t color);
    void loadProductImage(const std::string& address);
    void placePicture(Bitmap& picture, double w, double h) const;
    void setHeart(bool favorite);
    void toggleFavorite();
    void openBuyLink();
    void setBuyEnabled(bool enabled);

    Model& _model;
    Controller& _controller;
    Requests _requests;
    Subscription _lookup; // the latest lookup's answer; an earlier one is no longer heard

    double _barWidth = 0, _barHeight = 0, _tryOnScale = 1;
    std::shared_ptr<Shape> _bg;
    std::shared_ptr<Shape> _border;
    std::shared_ptr<MovieClip> _colorCapture, _faceTracking, _optionsBrand;
    std::shared_ptr<MovieClip> _btnStart, _btnSave, _btnWhite;
    std::shared_ptr<MovieClip> _productBuy, _productFavorite;
    std::shared_ptr<Node> _productImage, _productSwatch;
    std::shared_ptr<Sprite> _productDetails, _productLogo;
    std::shared_ptr<Sprite> _holder;
    std::unique_ptr<ProductPicture> _picture;
    std::shared_ptr<Shape> _swatch;
    uint32_t _swatchColor = 0;
    std::shared_ptr<TextField> _brand, _color, _line;
    std::string _productLineURL;

    uint64_t _lookups = 0;
    uint64_t _pending = 0;
    Subscription _deadline;
    std::vector<Subscription> _subs;
};

} // namespace veluna
