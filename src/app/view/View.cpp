#include "app/view/View.h"

#include <algorithm>

#include "app/assets/Accessories.h"
#include "app/brand/BrandChoice.h"
#include "app/brand/BrandScroller.h"
#include "app/color/ColorCapture.h"
#include "app/color/ColorScroller.h"
#include "app/color/ColorSort.h"
#include "app/controller/Controller.h"
#include "app/facetracking/ExampleFaceTrackingAndroid.h"
#include "app/facetracking/TrackingMath.h"
#include "app/favorites/Favorites.h"
#include "app/featured/Featured.h"
#include "app/featured/FeaturedScroller.h"
#include "app/help/Help.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/model/ScreenMetrics.h"
#include "app/model/StoreNames.h"
#include "app/nav/BarArt.h"
#include "app/nav/BottomNav.h"
#include "app/nav/BottomSubnav.h"
#include "app/nav/SlideNav.h"
#include "app/nav/TopNav.h"
#include "app/photo/Photo.h"
#include "app/prompt/GettingStarted.h"
#include "app/share/Countdown.h"
#include "app/share/LoadingAnim.h"
#include "app/share/Share.h"
#include "app/slider/Slider.h"
#include "app/types/ColorText.h"
#include "app/types/MakeupArea.h"
#include "app/types/ShadeRecord.h"
#include "app/utils/WebApi.h"
#include "app/view/HoldToCompare.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Fonts.h"
#include "platform/display/ImageCodec.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"
#include "platform/media/Camera.h"
#include "platform/media/CameraRegistry.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {
constexpr uint32_t DEFAULT_HEX = 0x81202C;

// The whole screen, letterbox margins included, in pixels.
struct FullScreen {
    double width, height;
};
FullScreen fullScreen(const Model& model) {
    const Rect& sr = model.screenRect;
    return {sr.width + 2 * sr.x, sr.height + 2 * sr.y};
}
} // namespace

View::View(Model& model, Controller& controller, Stage& stage, Requests requests, int64_t appID)
    : _model(model), _controller(controller), _stage(stage), _requests(std::move(requests)),
      _appID(appID), _prompt(*this), _help(*this), _featured(*this), _share(*this),
      _favorites(*this), _countdown(*this) {
    name = "View";
    // The area change is routed here; the share photo opens the share screen.
    _subs.push_back(_model.on(
        Model::MAKEUP_AREA_UPDATED, [this] { onMakeupAreaUpdated(); }));
    _subs.push_back(_model.on(Model::SHARE_PHOTO, [this] { toggleShare(); }));
    // Swipes besides taps.
    if (InputManager* input = InputManager::instanceIfAny())
        input->setInputMode(InputManager::InputMode::TouchAndGestures);
    _loadingAnim = make<LoadingAnim>(_model, _controller);
    _loadingAnim->visible = false;
    addChild(_loadingAnim);
    // The share sheet needs no set-up of its own on this platform.
    readSettings();
}

// The frame handler captures this view, so it has to be gone before the members it uses are
// destroyed.
View::~View() { releaseCamera(); }

void View::onStageChanged(Stage* stage) {
    // Initialisation runs once, when the view is first on the display surface.
    if (stage && !_initialised) {
        // Set before init() runs, so a stage change arriving while init() adds children cannot
        // start it a second time.
        _initialised = true;
        init();
    }
}

void View::readSettings() {
    StoreDatabase* stores = _model.stores();
    LocalStore* settings = stores ? &stores->store(StoreNames::SETTINGS) : nullptr;
    if (settings) BrandChoice::restore(stores, _model);
    // Without a settings store the mark cannot be kept, so every launch then counts as the first
    // run.
    bool firstRun = !settings || !settings->has(StoreNames::KEY_FIRST_RUN);
    if (settings && firstRun) {
        settings->set(StoreNames::KEY_FIRST_RUN, true);
        // Flushed at once instead of waiting for a later save, so that an early end of the app
        // does not make the next launch a first run again.
        settings->flush();
    }
    if (firstRun) {
        _model.track("Main", "-1", TrackingActions::FIRST_RUN, _model.guid);
        _model.track("Main", "-1", TrackingActions::APP_LAUNCHED, _model.guid);
        _model.track("Main", "-1", TrackingActions::OPERATING_SYSTEM, _model.OS_Version);
    } else {
        _model.track("Main", "-1", TrackingActions::APP_LAUNCHED, _model.guid);
    }
}

void View::init() {
    loadDefaults();
    initMetrics();
    initSearch();
    initBars();
    initResultsStrip();
    initMenu();
    initBlocker();
    initFirstScreen();
}

void View::initMetrics() {
    _model.navHeight =
        ScreenMetrics::navHeightFor(fullScreen(_model).width, Device::instance().dpi());
    _model.swatchSize = ScreenMetrics::swatchSizeFor(_model.navHeight);
    if (!_model.isWidescreen) {
        _cameraW = ScreenMetrics::CAMERA_W;
        _cameraH = ScreenMetrics::CAMERA_H;
        _trackerW = ScreenMetrics::TRACKER_W;
    }
}

void View::initSearch() {
    _colorSort = std::make_unique<ColorSort>(_model, _controller, _appID, _requests);
    _subs.push_back(_colorSort->on(
        ColorSort::SEARCH_STARTED, [this] { setBlocked(true); }));
    _subs.push_back(_colorSort->on(
        ColorSort::SORTED, [this] { onSorted(); }));
    _subs.push_back(_colorSort->on(
        ColorSort::NO_RESULTS, [this] { noResults(); }));
    _subs.push_back(_colorSort->on(ColorSort::SEARCH_FAILED,
                                   [this](Event& e) { onSearchFailed(e.data().toText()); }));
}

void View::initBars() {
    _bottomNav = make<BottomNav>(_model, _controller);
    _bottomNav->name = "bottomNav";
    _subs.push_back(_bottomNav->on(
        BottomNav::CLEAR, [this] { clearAll(); }));
    _subs.push_back(_bottomNav->on(
        BottomNav::LOAD_CAPTURE, [this] { loadColorCapture(); }));
    _subs.push_back(_bottomNav->on(
        BottomNav::LOAD_FAVORITE, [this] { toggleFavorites(); }));
    _subs.push_back(_bottomNav->on(
        BottomNav::LOAD_SHARE, [this] { loadShare(); }));
    _subs.push_back(_bottomNav->on(
        BottomNav::LOAD_OPTIONS, [this] { toggleCamera(); }));
    _subs.push_back(_bottomNav->on(
        BottomNav::LOAD_SCOUTED, [this] { loadScouted(); }));
    _bottomNav->setStatsToggle([this] {
        if (_faceTracking) _faceTracking->stats()->visible = !_faceTracking->stats()->visible;
    });
    addChild(_bottomNav);

    _topNav = make<TopNav>(_model, _controller);
    _topNav->name = "topNav";
    _subs.push_back(_topNav->on(
        TopNav::SLIDE_MENU,
        [this] {
            if (_slideNav) _slideNav->show();
        }));
    _subs.push_back(_topNav->on(TopNav::HELP_TOGGLE, [this] { toggleHelp(); }));
    addChild(_topNav);

    _bottomSubnav = make<BottomSubnav>(_model, _controller, _requests);
    _subs.push_back(_bottomSubnav->on(
        BottomSubnav::PRODUCT_SETTLED, [this] { setBlocked(false); }));
    _subs.push_back(_bottomSubnav->on(
        BottomSubnav::START_SCAN, [this] { onStartCapture(); }));
    _subs.push_back(_bottomSubnav->on(
        BottomSubnav::SAVE_CONTINUE, [this] { onSaveCapture(); }));
    _subs.push_back(_bottomSubnav->on(
        BottomSubnav::SET_WHITE,
        [this] {
            if (captureOnScreen()) _colorCapture->toggleReference();
        }));
    _subs.push_back(_bottomSubnav->on(
        BottomSubnav::SET_FAVORITE, [this] { setFavorite(); }));
    _subs.push_back(_bottomSubnav->on(
        BottomSubnav::UNSET_FAVORITE, [this] { unsetFavorite(); }));
    _subs.push_back(_bottomSubnav->on(BottomSubnav::PRODUCT_FAILED, [this] { onProductFailed(); }));
    addChild(_bottomSubnav);
}

void View::initResultsStrip() {
    // The strip runs down the right edge between the bars, above the product bar; the slider
    // shares its place.
    const FullScreen screen = fullScreen(_model);
    double S = _controller.inchesToPixels(_model.swatchSize);
    double productH = _controller.inchesToPixels(_model.swatchSize);
    _scrollerRect = Rect{screen.width - S * 1.25, _topNav->barHeight(), S * 1.25,
                         screen.height - _topNav->barHeight() - _bottomNav->barHeight() - productH};
    _colorScroller =
        make<ColorScroller>(_scrollerRect, Scroller::Direction::Vertical, _model, _controller);
    _subs.push_back(
        _colorScroller->on(ColorSwatch::SWATCH_SELECTED, [this] { onSwatchSelected(); }));
    addChild(_colorScroller);

    _slider = make<Slider>(_model, _controller, _scrollerRect);
    _slider->visible = false;
    addChild(_slider);
    // The controller may outlive the view (and the view the controller): the handler holds the
    // slider weakly and the view never touches the controller as it goes.
    _controller.setSliderHandler([slider = std::weak_ptr<Slider>(_slider)](double x) {
        if (auto s = slider.lock()) s->setDraggerX(x);
    });
}

void View::initMenu() {
    _slideNav = make<SlideNav>(_model, _controller);
    _slideNav->name = "slideNav";
    _subs.push_back(_slideNav->on(
        SlideNav::LOAD_FEATURED,
        [this] {
            _slideNav->forceHideAll();
            loadFeaturedPanels(_model.featuredSelected);
        }));
    _subs.push_back(_slideNav->on(SlideNav::UPDATE_BRANDS, [this] { onBrandsUpdated(); }));
    addChild(_slideNav);
    loadMenuLists();
}

void View::initBlocker() {
    const FullScreen screen = fullScreen(_model);
    blocker = make<Sprite>();
    blocker->name = "blocker";
    blocker->graphics.beginFill(0xFF0000, 0.01);
    blocker->graphics.drawRect(0, 0, screen.width, screen.height);
    blocker->graphics.endFill();
    blocker->visible = false;
    addChild(blocker);
}

void View::initFirstScreen() {
    // The getting-started prompt until the user has chosen to hide it, then a featured landing.
    std::string choice;
    if (StoreDatabase* stores = _model.stores()) {
        Value v = stores->store(StoreNames::PROMPT).get(StoreNames::KEY_PROMPT);
        if (v.isText()) choice = v.toText();
    }
    if (choice != GettingStarted::SELECTED) {
        auto prompt = make<GettingStarted>("landing", _model, _controller);
        prompt->name = "prompt";
        _prompt.open(std::move(prompt), GettingStarted::SKIP, [this] { onSkipPrompt(); });
    } else {
        loadFeaturedPanels("Default");
    }
}

void View::loadDefaults() {
    StoreDatabase* stores = _model.stores();
    if (!stores) {
        _model.setHex(DEFAULT_HEX);
        return;
    }
    LocalStore& defaults = stores->store(StoreNames::DEFAULTS);
    if (!defaults.has("Lipstick"))
        for (const char* key :
             {"Lipstick", "Lip Gloss", "lip liner", "eyeshadow", "eyeliner", "lashes", "eyebrows",
              "concealer", "bronzer", "blush", "foundation"})
            defaults.set(key, 1);
    Value hex = defaults.get(StoreNames::KEY_HEX);
    _model.setHex(hex.isText() ? colorFromHexText(hex.toText()) : DEFAULT_HEX);
    Value section = defaults.get(StoreNames::KEY_MAKEUP_SECTION);
    if (const MakeupArea* area = section.isText() ? MakeupArea::find(section.toText()) : nullptr) {
        _model.currentMakeup = std::string(area->key);
        _model.setMakeupArea(std::string(area->area));
        _model.assetType = area->assetType;
    }
}

// --- Product bar and search ---------------------------------------------------------------------

void View::showCapturePage(bool capture) {
    _bottomSubnav->load(capture ? BottomSubnav::PAGE_CAPTURE : BottomSubnav::PAGE_TRY_ON);
}

bool View::getColors(ColorSort::BrandFilter brands, ColorSort::Repeat repeat) {
    return _colorSort && _colorSort->getColors(brands, repeat) == ColorSort::Outcome::Sent;
}

void View::setBlocked(bool blocked) {
    if (!blocker) return;
    if (blocked && !blocker->visible) {
        if (EventLoop* loop = EventLoop::instanceIfAny())
            _blockerTimer = loop->setTimeout(
                BLOCKER_ANIMATION_MS,
                [this] {
                    if (!blocker->visible || _loadingAnim->visible) return;
                    _loadingAnim->visible = true;
                    _animationForBlocker = true;
                });
    } else if (!blocked) {
        _blockerTimer.reset();
        if (_animationForBlocker) _loadingAnim->visible = false;
        _animationForBlocker = false;
    }
    blocker->visible = blocked;
}

bool View::liftWait() {
    if (!blocker || !blocker->visible) return false;
    if (_colorSort) _colorSort->abandon();
    if (_bottomSubnav) _bottomSubnav->abandonLookup();
    setBlocked(false);
    // The capture's own animation goes too; the favourites panel and the share screen keep
    // theirs behind them.
    if (!_favorites && !_share) _loadingAnim->visible = false;
    return true;
}

void View::emptyStrip() {
    _colorScroller->onSorted({});
    if (captureOnScreen()) _bottomSubnav->disableCaptureButton(*_bottomSubnav->btnSave());
    _model.hasResults = false;
    _stripHex = 0;
    _stripArea.clear();
}

// --- Overlays -----------------------------------------------------------------------------------

void View::onSkipPrompt() {
    if (!_prompt) return;
    _prompt.close();
    loadColorCapture();
}

void View::toggleHelp() {
    if (!_help) {
        Help::Anchors anchors;
        if (_bottomNav) {
            anchors.btnOptions = _bottomNav->btnOptions.get();
            anchors.btnScout = _bottomNav->btnScout.get();
        }
        anchors.productBar = _bottomSubnav.get();
        anchors.btnStart = _bottomSubnav->btnStart().get();
        anchors.btnWhite = _bottomSubnav->btnWhite().get();
        anchors.slider = _slider.get();
        // With a shade on, the slider and the product page are there to be explained.
        anchors.productPageVisible = _controller.isMakeupApplied();
        // The capture help's target ring is drawn at the centre: the target goes there too.
        anchors.centreTarget = [this] {
            if (_colorCapture) _colorCapture->moveToCenter();
        };
        auto help = make<Help>(_model, _controller, std::move(anchors));
        help->name = "help";
        if (tryOnOnScreen()) help->load("faceTracking");
        else if (captureOnScreen()) help->load("capture");
        _help.open(std::move(help), Help::CLOSE, [this] { toggleHelp(); });
        return;
    }
    if (_topNav) _topNav->closeHelp();
    _help.close();
}

void View::toggleFavorites() {
    if (!_favorites) {
        _loadingAnim->visible = true;
        Favorites& favorites = _favorites.open(
            make<Favorites>(_model, _controller), Favorites::CLOSE, [this] { toggleFavorites(); });
        _favorites.listen(
            favorites.on(FavoritesThumb::SWATCH_SELECTED, [this] { onSwatchSelected(); }));
        return;
    }
    _loadingAnim->visible = false;
    _favorites.close();
    _colorScroller->reloadAfterFavoritesSaved();
    _bottomSubnav->reloadAfterFavoritesSaved();
    if (_bottomNav) _bottomNav->checkFavoriteButton();
}

void View::loadMenuLists() {
    // The featured list: rows from the height of btnFeatured, in the featured panel's space; a
    // chosen collection is passed up through the menu.
    const double w = _slideNav->menuWidth(), header = _slideNav->headerHeight();
    const double screenH = _model.screenRect.height + 2 * _model.screenRect.y;
    auto featuredList = make<FeaturedScroller>(_model, Rect{0, 0, w, screenH - header}, "vertical",
                                               w, _slideNav->btnFeatured->y() - header, _requests);
    _subs.push_back(featuredList->on(FeaturedScroller::LOAD_FEATURED,
                                     [this] { _slideNav->dispatch(SlideNav::LOAD_FEATURED); }));
    _slideNav->setFeaturedList(featuredList);

    // The brand list begins a header's height below the header and reaches to the foot of the
    // screen, in the brands panel's space (which starts at the foot of the header).
    auto brandList = make<BrandScroller>(_model, Rect{0, header, w, screenH - 2 * header},
                                         "vertical", w, header);
    SlideNav* nav = _slideNav.get();
    brandList->setMenuButtons({nav->btnAll, nav->btnNone, [nav] { nav->enableBtnAll(); },
                               [nav] { nav->enableBtnNone(); }});
    BrandScroller* brands = brandList.get();
    _slideNav->setBrandList(brandList, {[brands](bool building) { brands->load(building); },
                                        [brands] { brands->selectAll(); },
                                        [brands] { brands->selectNone(); }});
}

void View::loadFeaturedPanels(const std::string& type) {
    // A new landing for every showing; one still shown gives way to it.
    unloadLanding();
    Featured& featured = _featured.open(
        make<Featured>(_model, _controller, type, Featured::SCOUT_LABEL, _requests),
        Featured::CLOSE, [this] { unloadLanding(); });
    _featured.listen(featured.on(
        Featured::SCOUT, [this] { onScout(); }));
    _featured.listen(featured.on(Featured::SKIP, [this] { loadColorCapture(); }));
}

void View::unloadLanding() { _featured.close(); }

void View::unloadFeatured() {
    // As a skip: the capture screen, then the landing goes.
    if (_featured) _featured->unload();
}

void View::unloadShare() {
    // The back key reports the close as the close button does; the screen then asks to be closed.
    if (_share) _share->unload();
}

void View::loadShare() {
    // The photo is of what the camera shows, with or without a face tracked (the makeup and the
    // logo come with the compositor, once there is one); the capture screen has no photo.
    if (captureOnScreen()) return;
    toggleCountdown();
}

void View::toggleCountdown(bool start) {
    if (_countdown) {
        _countdown.close();
        return;
    }
    if (!start) return;
    if (_slideNav) _slideNav->forceHideAll();
    // The countdown's end takes the photo, which closes it.
    _countdown.open(make<Countdown>(_model), Countdown::COMPLETE, [this] { shareNow(); });
    toggleUI();
}

void View::shareNow() {
    toggleCountdown(false);
    const Rect& sr = _model.screenRect;
    const int W = int(std::lround(sr.width + 2 * sr.x));
    const int H = int(std::lround(sr.height + 2 * sr.y));
    const int targetW =
        _model.isWidescreen ? ScreenMetrics::WIDE_TRACKER_W : ScreenMetrics::TRACKER_W;
    auto screen = BitmapData::create(W, H, Transparency::Opaque, 0xFFFFFFFF);
    auto picture =
        BitmapData::create(targetW, ScreenMetrics::TRACKER_H, Transparency::Opaque, 0xFFFFFFFF);
    const double sx = double(targetW) / W, sy = double(ScreenMetrics::TRACKER_H) / H;

    Photo* photo = _faceTracking ? _faceTracking->photo().get() : nullptr;
    Node* logo = photo && photo->logo ? photo->logo.get() : nullptr;
    if (logo && !_logoPlaced && logo->y() == 0) {
        // In the compositor's space (camera pixels): the logo's lower edge on the picture's.
        const double camW = _cameraW, camH = _cameraH;
        double top = camW;
        if (sx != sy) {
            const double shown = ScreenMetrics::TRACKER_H / sx;
            top = camW + (Device::instance().screenHeight() - shown) * (camW / shown);
        }
        logo->setY(top);
        const Rect natural = logo->getLocalBounds();
        if (natural.width > 0) logo->setScale(camH / 3 / natural.width);
        _logoPlaced = true;
    }
    if (logo) logo->visible = true;
    screen->draw(*this, Matrix{}, nullptr, BlendMode::Normal, nullptr, true);
    if (logo) logo->visible = false;
    picture->draw(*screen, Matrix::scaling(sx, sy), nullptr, BlendMode::Normal, nullptr, true);

    _loadingAnim->visible = true;
    _model.setShareBitmap(picture);
}

void View::toggleShare(bool open) {
    if (!_share) {
        if (!open) return;
        _share.open(make<Share>(_model, _controller, _requests), Share::CLOSE,
                    [this] { toggleShare(false); });
        return;
    }
    toggleUI();
    _loadingAnim->visible = false;
    _share->closeSharingWindows();
    _share.close();
}

void View::toggleUI(bool force) {
    if (!_bottomNav) return;
    std::vector<Node*> bars = {_bottomNav.get(), _bottomSubnav.get(), _topNav.get(),
                               _colorScroller.get()};
    // The bottom bar's state stands for all the bars, so they are always switched together;
    // `force` shows them whatever that state is.
    bool show = force || !_bottomNav->visible;
    for (Node* n : bars) n->visible = show;
    _slider->visible = show && _controller.isMakeupApplied();
}

void View::onMakeupAreaUpdated() {
    if (_slideNav) _slideNav->loadCorrectButtonFromLanding();
    // While a landing is up, the area is its scout's, which asks for its own unfiltered search
    // right after: a filtered one here would go first, with the panel's brand as the company
    // text, and leave the scout's as a repeat that is never sent.
    if (!_featured && (_colorCapture || _faceTracking)) {
        // Offline the search is not sent: the old area's shades go, so that the screen shows
        // one area.
        if (!getColors() && _colorScroller->hasShownResults() && _stripArea != _model.makeupArea())
            emptyStrip();
    }
    if (tryOnOnScreen() && _slider) placeSlider();
}

void View::placeSlider() {
    std::string key;
    // Makeup values are looked up in lower case without blanks: "Lip Gloss" becomes "lipgloss".
    for (char c : _model.makeupArea())
        if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Value& entry = _model.makeupValues[key];
    // An area without a product id reads as -1, so there is nothing to adjust and the slider is
    // hidden. A missing intensity counts as 1.0.
    if (entry[Model::MAKEUP_ID].toInt(-1) > 0)
        _slider->setDraggerX(Slider::positionFor(entry[Model::MAKEUP_INTENSITY].toReal(1.0)));
    else _slider->visible = false;
}

// --- Camera screens -----------------------------------------------------------------------------

bool View::tryOnOnScreen() const { return _faceTracking && _faceTracking->parent() == this; }

// Both camera screens are kept after they leave the display, so the parent, not the pointer, tells
// which one is showing.
bool View::captureOnScreen() const { return _colorCapture && _colorCapture->parent() == this; }

// To be called once for each screen, when it is made: the subscriptions stay for the view's
// lifetime, and a second call would handle each tap and swipe twice.
void View::subscribeCameraScreen(Node& layer) {
    _subs.push_back(layer.on(TouchEvent::TAP, [this] {
        if (_slideNav) _slideNav->update();
    }));
    _subs.push_back(layer.on(TouchEvent::SWIPE, [this](Event& e) {
        auto* swipe = dynamic_cast<TouchEvent*>(&e);
        if (_slideNav && swipe) _slideNav->updateSwipe(swipe->offsetX);
    }));
}

void View::loadColorCapture() {
    // The try-on screen gives way, camera and all.
    if (tryOnOnScreen()) {
        _faceTracking->hide();
        removeChild(_faceTracking.get());
        releaseCamera();
        if (_video) {
            _video->clear();
            _video->visible = false;
        }
        showNoCamera(false);
    }
    if (!_colorCapture) {
        const double top = _topNav ? _topNav->barHeight() : 0;
        _colorCapture = make<ColorCapture>(_model, _controller,
                                           Rect{0, top, _scrollerRect.x, _scrollerRect.height});
        _colorCapture->name = "colorCapture";
        subscribeCameraScreen(*_colorCapture);
        _subs.push_back(_colorCapture->on(ColorCapture::REFERENCE_CHANGED, [this] {
            _bottomSubnav->showWhiteSet(_model.referenceHex != 0);
        }));
    } else {
        _colorCapture->show();
    }
    // A search that found nothing leaves nothing to save.
    if (_colorScroller->hasShownResults() && _colorScroller->swatches().empty())
        _bottomSubnav->disableCaptureButton(*_bottomSubnav->btnSave());
    if (_topNav) _topNav->btnHelp->visible = true;
    showCapturePage(true);
    if (_bottomNav) _bottomNav->disableButtonsDuringCapture();
    if (_slider) _slider->visible = false;
    // Put under the bars, with a quiet search of its own.
    if (!captureOnScreen()) {
        _capturedSub = _colorCapture->on(ColorCapture::CAPTURED, [this] { onCaptured(); });
        addChildAt(_colorCapture, 0);
        getColors();
    }
    // The help opens by itself the first time only.
    if (!_helpShown) {
        if (!_help) toggleHelp();
        if (_topNav) _topNav->btnHelp->gotoAndStop(2);
        _helpShown = true;
    }
}

bool View::takeCamera() {
    _camera = CameraRegistry::instance().getCamera(_currentCameraIndex);
    if (!_camera) return false;
    _camera->setMode(_cameraW, _cameraH, ScreenMetrics::CAMERA_FPS);
    if (!_camera->start()) {
        _camera.reset();
        return false;
    }
    if (_trackerLoaded) {
        _frameSub = _camera->on(
            Camera::VIDEO_FRAME,
            [this] {
                if (_camera->currentFrame().empty() || !_faceTracking) return;
                _video->setFrame(_camera->framePicture());
                _faceTracking->update();
                noteTracked();
            });
    }
    return true;
}

void View::releaseCamera() {
    // The handler reads _camera, so it goes before the camera is stopped and released.
    _frameSub.reset();
    if (_camera) {
        _camera->stop();
        _camera.reset();
    }
}

void View::showNoCamera(bool show) {
    if (!show) {
        if (_noCamera) _noCamera->visible = false;
        return;
    }
    const Rect& r = _model.screenRect;
    if (!_noCamera) {
        _noCamera = make<TextField>();
        _noCamera->name = "noCamera";
        _noCamera->mouseEnabled = false;
        _noCamera->setFont(Fonts::HELVETICA_55_ROMAN);
        _noCamera->setSize(std::max(12.0, r.width / 24.0));
        _noCamera->setColor(0xFFFFFF);
        _noCamera->setAlign(TextAlign::Center);
        _noCamera->setWidth(r.width);
        _noCamera->setHeight(r.width / 12.0);
        _noCamera->setY(r.height / 2.0 - r.width / 24.0);
        _noCamera->setText(NO_CAMERA);
    }
    _noCamera->visible = true;
    // In the camera layer, just above the video surface.
    if (_noCamera->parent() != this)
        addChildAt(_noCamera, std::max(0, getChildIndex(_video.get()) + 1));
}

void View::loadFaceTracking() {
    // The capture screen gives way; it is kept for the next capture.
    if (captureOnScreen()) {
        _colorCapture->hide();
        _capturedSub.reset();
        removeChild(_colorCapture.get());
    }
    bool haveCamera = false;
    if (!_faceTracking) {
        // The first showing builds the tracker over a video surface.
        haveCamera = takeCamera();
        _video = make<Video>(_cameraW, _cameraH);
        _video->name = "video";
        ExampleFaceTrackingAndroid::Services services;
        services.ui = _controller.xmlUI;
        // Accessories exist only for the kinds that `classes` lists; what they wear at the start
        // comes from the project's accessory list.
        services.accessories = accessoryFactory(_model);
        wearDeploymentAssets(_model, _controller.configDir());
        _faceTracking = std::make_shared<ExampleFaceTrackingAndroid>(_trackerW, _trackerH, _cameraW,
                                                                     _cameraH, _model, services);
        _faceTracking->name = "faceTracking";
        _faceTracking->_video = _video;
        _faceTracking->setCurrentIndex(_currentCameraIndex);
        _loadedSub = _faceTracking->on(ExampleFaceTrackingAndroid::LOADED,
                                       [this] { onLoadedFaceTracker(); });
        subscribeCameraScreen(*_faceTracking);
        _holdToCompare = std::make_unique<HoldToCompare>(
            _model, _stage, *_faceTracking, _controller.inchesToPixels(COMPARE_LABEL_HEIGHT),
            (_topNav ? _topNav->barHeight() : 0) + _controller.inchesToPixels(COMPARE_LABEL_GAP));
        updateCameraMatrix();
        _faceTracking->setScale(_model.screenRect.width / double(_cameraH));
        if (!_colorScroller->hasShownResults()) getColors();
    } else {
        haveCamera = takeCamera();
        if (haveCamera) {
            _video->visible = true;
            updateCameraMatrix();
        }
        _faceTracking->show();
    }
    // The product bar's pages are hidden until a product's details arrive.
    showCapturePage(false);
    // A shade worn before shows its slider and product page again.
    if (_controller.isMakeupApplied()) {
        if (_slider) _slider->visible = true;
        _bottomSubnav->faceTracking()->visible = true;
    }
    if (!tryOnOnScreen()) {
        addChildAt(_faceTracking, 0);
        addChildAt(_video, 0);
    }
    showNoCamera(!haveCamera);
    if (_bottomNav) _bottomNav->enableButtonsDuringTryOn();
}

void View::onLoadedFaceTracker() {
    _trackerLoaded = true;
    // A camera started before the tracker was ready has no frame handler. Taking it again now,
    // with _trackerLoaded set, attaches one.
    if (_camera && !_frameSub.active()) {
        releaseCamera();
        takeCamera();
    }
}

void View::updateCameraMatrix() {
    if (_video)
        _video->setMatrix(tracking::videoSurfaceMatrix(_currentCameraIndex, _model.OS_SDK_Version,
                                                       _model.screenRect.width, _cameraW,
                                                       _cameraH));
}

void View::toggleCamera() {
    if (tryOnOnScreen()) swapCamera();
    else if (captureOnScreen()) {
        // The reference was read through the other camera.
        _colorCapture->clearReference();
        _colorCapture->swapCamera();
    }
}

void View::swapCamera() {
    _currentCameraIndex = _currentCameraIndex == "1" ? "0" : "1";
    releaseCamera();
    // Removes the old camera's last picture, which would otherwise stay until the new one delivers
    // a frame.
    if (_video) _video->clear();
    bool have = takeCamera();
    if (have) updateCameraMatrix();
    if (_faceTracking) _faceTracking->setCurrentIndex(_currentCameraIndex);
    if (tryOnOnScreen()) {
        showNoCamera(!have);
        if (_video) _video->visible = have;
    }
}

void View::hide() {
    // The video surface exists only once the try-on screen has been made, and before that this
    // view has no camera to give up.
    if (_video) releaseCamera();
    // Leaving the app during the countdown takes no photo; the bars come back.
    if (_countdown) {
        toggleCountdown(false);
        toggleUI(true);
    }
}

void View::noteTracked() {
    if (_hasTracked || !_faceTracking || !_faceTracking->photo()) return;
    const TrackerState state = _faceTracking->trackerState();
    if (state != TrackerState::Tracking && state != TrackerState::TrackingStart) return;
    _hasTracked = true;
}

void View::show() {
    if (takeCamera()) {
        _video->visible = true;
        updateCameraMatrix();
    }
}

void View::clearAll() {
    if (_slider) _slider->visible = false;
    _bottomSubnav->resetProduct();
    // Where no compositor exists yet there is no drawn makeup to remove, so only the model's
    // entries are reset.
    if (_faceTracking && _faceTracking->photo()) _faceTracking->photo()->clearMakeup();
    else _model.resetDictionary();
}

void View::onScout() {
    getColors(ColorSort::BrandFilter::Unfiltered);
    if (!tryOnOnScreen() && !captureOnScreen()) loadColorCapture();
}

void View::loadScouted() { getColors(ColorSort::BrandFilter::Filtered, ColorSort::Repeat::Always); }

// --- Scouting -----------------------------------------------------------------------------------

void View::onStartCapture() {
    // A capture whose search is still under way is not repeated by the scan button.
    if (!_loadingAnim->visible && captureOnScreen()) _colorCapture->capture();
}

void View::onCaptured() {
    // Offline nothing is sent, neither the picture nor the search; the check says so once.
    if (!_controller.isNetworkUp()) return;
    // The picture is drawn from this view before the loading animation is turned on, which keeps
    // the animation out of it.
    captureScout();
    _loadingAnim->visible = true;
    // A search not sent (nothing changed since the last one, which the strip shows) has no
    // answer to wait for.
    if (!getColors()) _loadingAnim->visible = false;
}

std::vector<uint8_t> View::scoutPicture() {
    const Rect& sr = _model.screenRect;
    const double W = sr.width + 2 * sr.x, H = sr.height + 2 * sr.y;
    if (!(W > 0 && H > 0)) return {};
    BitmapData screen(int(W), int(H), Transparency::Opaque, 0xFFFFFFFF);
    screen.draw(*this, {}, nullptr, BlendMode::Normal, nullptr, true);
    const int w = _model.isWidescreen ? WIDE_SCOUT_WIDTH : SCOUT_WIDTH;
    BitmapData picture(w, SCOUT_HEIGHT, Transparency::Opaque, 0xFFFFFFFF);
    picture.draw(screen, Matrix::scaling(w / W, SCOUT_HEIGHT / H), nullptr, BlendMode::Normal,
                 nullptr, true);
    auto jpeg = ImageCodec::encodeJpeg(picture);
    return jpeg ? std::move(jpeg).value() : std::vector<uint8_t>{};
}

void View::captureScout() {
    if (!_requests.sendsScoutUpload()) return;
    std::vector<uint8_t> jpeg = scoutPicture();
    if (jpeg.empty()) return;
    // The reply is read and nothing depends on it; a failed upload is dropped.
    _scoutUpload = _requests.scoutUpload(std::move(jpeg), [](Expected<std::string> reply) {
        if (reply) (void)WebApi::parseUploadReply(*reply);
    });
}

void View::onSorted() {
    setBlocked(false);
    _loadingAnim->visible = false;
    _colorScroller->onSorted(_colorSort->colors);
    _stripHex = _colorSort->hex();
    _stripArea = _model.makeupArea();
    if (captureOnScreen()) {
        _bottomSubnav->enableCaptureButton(*_bottomSubnav->btnSave());
        _bottomSubnav->faceTracking()->visible = false;
    }
    _model.hasResults = true;
}

void View::noResults() {
    // Shares the clearing up with a successful search and hands over the list. The following steps
    // undo the two things that do not fit an empty result, the enabled save button and hasResults,
    // so they have to come after it.
    onSorted();
    if (captureOnScreen()) _bottomSubnav->disableCaptureButton(*_bottomSubnav->btnSave());
    _model.hasResults = false;
    _controller.showAlert(NO_RESULTS_TITLE, NO_RESULTS_MESSAGE, CLOSE);
}

void View::onSearchFailed(const std::string& why) {
    setBlocked(false);
    _loadingAnim->visible = false;
    if (why != ColorSort::FAULT) return;
    // The strip must not offer shades matched to another colour than the one asked for.
    if (_colorScroller->hasShownResults() &&
        (_stripHex != _colorSort->hex() || _stripArea != _model.makeupArea()))
        emptyStrip();
    _controller.showAlert(CONNECTION_TITLE, SEARCH_FAILED_MESSAGE, CLOSE);
}

void View::onProductFailed() {
    setBlocked(false);
    _controller.showAlert(CONNECTION_TITLE, PRODUCT_FAILED_MESSAGE, CLOSE);
}

void View::applyAndShow(const Value& record) {
    _controller.applyAsset(record);
    _bottomSubnav->updateProduct(record);
}

void View::onSaveCapture() {
    loadFaceTracking();
    _colorScroller->onSelected();
    if (_colorScroller->swatches().empty()) return;
    const auto& first = _colorScroller->swatches().front();
    _model.selectedSwatchDetails = first->details();
    setBlocked(true);
    applyAndShow(_model.selectedSwatchDetails);
    first->setLook(2);
}

void View::onSwatchSelected() {
    setBlocked(true);
    if (_slideNav && _slideNav->isOpen()) _slideNav->forceHideAll();
    if (tryOnOnScreen()) {
        applyAndShow(_model.selectedSwatchDetails);
    } else if (captureOnScreen()) {
        _model.setSection("Try-On");
        loadFaceTracking();
        applyAndShow(_model.selectedSwatchDetails);
    } else {
        setBlocked(false);
    }
}

void View::onBrandsUpdated() {
    // The result is ignored: a search that is not sent leaves the strip as it is.
    if (_colorSort) getColors();
}

void View::setFavorite() {
    if (_bottomNav) _bottomNav->checkFavoriteButton();
    _colorScroller->updateFavorites(true);
}

void View::unsetFavorite() {
    if (_bottomNav) _bottomNav->checkFavoriteButton();
    _colorScroller->updateFavorites(false);
}

} // namespace veluna
