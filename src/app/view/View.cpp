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
#include "platform/net/HttpClient.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {
// A node that sent the event being handled must outlive its dispatch: it is let go on the loop's
// next turn instead of inside its own announcement.
void releaseLater(std::shared_ptr<Node> node) {
    if (!node) return;
    if (EventLoop* loop = EventLoop::current()) loop->post([keep = std::move(node)] {});
}

constexpr uint32_t DEFAULT_HEX = 0x81202C;
} // namespace

double View::navHeightFor(double screenWidth, double dpi) {
    if (!(dpi > 0)) return MAX_NAV_HEIGHT;
    return std::min(MAX_NAV_HEIGHT, screenWidth / 5.0 / dpi * 0.75);
}

View::View(Model& model, Controller& controller, Stage& stage)
    : _model(model), _controller(controller), _stage(stage) {
    name = "View";
    // 1. The area change is routed here; the share photo opens the share screen.
    _subs.push_back(_model.on(Model::MAKEUP_AREA_UPDATED, [this] { onMakeupAreaUpdated(); }));
    _subs.push_back(_model.on(Model::SHARE_PHOTO, [this] { toggleShare(); }));
    // 2. Swipes besides taps.
    if (InputManager* input = InputManager::current())
        input->setInputMode(InputManager::InputMode::TouchAndGestures);
    // 3.
    _loadingAnim = make<LoadingAnim>(_model, _controller);
    _loadingAnim->visible = false;
    addChild(_loadingAnim);
    // 4. The share sheet needs no set-up of its own on this platform.
    // 5.
    readSettings();
}

View::~View() { releaseCamera(); }

void View::onStageChanged(Stage* stage) {
    // 6. Initialisation runs once, when the view is first on the display surface.
    if (stage && !_initialised) {
        _initialised = true;
        init();
    }
}

void View::readSettings() {
    StoreDatabase* stores = _model.stores();
    LocalStore* settings = stores ? &stores->store(StoreNames::SETTINGS) : nullptr;
    if (settings) BrandChoice::restore(stores, _model);
    bool firstRun = !settings || !settings->has(StoreNames::KEY_FIRST_RUN);
    if (settings && firstRun) {
        settings->set(StoreNames::KEY_FIRST_RUN, true);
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
    // 1.
    loadDefaults();

    // 2.
    const Rect& sr = _model.screenRect;
    const double W = sr.width + 2 * sr.x, H = sr.height + 2 * sr.y;
    _model.navHeight = navHeightFor(W, Device::instance().dpi());
    _model.swatchSize = swatchSizeFor(_model.navHeight);

    // 3.
    if (!_model.isWidescreen) {
        _cameraW = CAMERA_W;
        _cameraH = CAMERA_H;
        _trackerW = TRACKER_W;
    }

    // 4.
    _colorSort = std::make_unique<ColorSort>(_model, _controller, _services.appID);
    _colorSort->setBlockerHandler([this] { setBlocked(true); });
    _subs.push_back(_colorSort->on(ColorSort::SORTED, [this] { onSorted(); }));
    _subs.push_back(_colorSort->on(ColorSort::NO_RESULTS, [this] { noResults(); }));
    _subs.push_back(_colorSort->on(ColorSort::SEARCH_FAILED,
                                   [this](Event& e) { onSearchFailed(e.data.toText()); }));

    // 5.
    _bottomNav = make<BottomNav>(_model, _controller);
    _bottomNav->name = "bottomNav";
    _subs.push_back(_bottomNav->on(BottomNav::CLEAR, [this] { clearAll(); }));
    _subs.push_back(_bottomNav->on(BottomNav::LOAD_CAPTURE, [this] { loadColorCapture(); }));
    _subs.push_back(_bottomNav->on(BottomNav::LOAD_FAVORITE, [this] { toggleFavorites(); }));
    _subs.push_back(_bottomNav->on(BottomNav::LOAD_SHARE, [this] { loadShare(); }));
    _subs.push_back(_bottomNav->on(BottomNav::LOAD_OPTIONS, [this] { toggleCamera(); }));
    _subs.push_back(_bottomNav->on(BottomNav::LOAD_SCOUTED, [this] { loadScouted(); }));
    _bottomNav->setStatsToggle([this] {
        if (_faceTracking) _faceTracking->stats()->visible = !_faceTracking->stats()->visible;
    });
    addChild(_bottomNav);

    // 6.
    _topNav = make<TopNav>(_model, _controller);
    _topNav->name = "topNav";
    _subs.push_back(_topNav->on(TopNav::SLIDE_MENU, [this] {
        if (_slideNav) _slideNav->show();
    }));
    _subs.push_back(_topNav->on(TopNav::HELP_TOGGLE, [this] { toggleHelp(); }));
    addChild(_topNav);

    // 7.
    _bottomSubnav = make<BottomSubnav>(_model, _controller);
    _bottomSubnav->setBlockerHandler([this] { setBlocked(false); });
    _subs.push_back(_bottomSubnav->on(BottomSubnav::START_SCAN, [this] { onStartCapture(); }));
    _subs.push_back(_bottomSubnav->on(BottomSubnav::SAVE_CONTINUE, [this] { onSaveCapture(); }));
    _subs.push_back(_bottomSubnav->on(BottomSubnav::SET_WHITE, [this] {
        if (captureOnScreen()) _colorCapture->toggleReference();
    }));
    _subs.push_back(_bottomSubnav->on(BottomSubnav::SET_FAVORITE, [this] { setFavorite(); }));
    _subs.push_back(_bottomSubnav->on(BottomSubnav::UNSET_FAVORITE, [this] { unsetFavorite(); }));
    _subs.push_back(_bottomSubnav->on(BottomSubnav::PRODUCT_FAILED, [this] { onProductFailed(); }));
    addChild(_bottomSubnav);

    // 8.
    double S = _controller.inchesToPixels(_model.swatchSize);
    double productH = _controller.inchesToPixels(_model.swatchSize);
    _scrollerRect = Rect{W - S * 1.25, _topNav->barHeight(), S * 1.25,
                         H - _topNav->barHeight() - _bottomNav->barHeight() - productH};
    _colorScroller = make<ColorScroller>(_scrollerRect, Scroller::VERTICAL, _model, _controller);
    _subs.push_back(
        _colorScroller->on(ColorSwatch::SWATCH_SELECTED, [this] { onSwatchSelected(); }));
    addChild(_colorScroller);

    // 9.
    _slider = make<Slider>(_model, _controller, _scrollerRect);
    _slider->visible = false;
    addChild(_slider);
    // The controller may outlive the view (and the view the controller): the handler holds the
    // slider weakly and the view never touches the controller as it goes.
    _controller.setSliderHandler([slider = std::weak_ptr<Slider>(_slider)](double x) {
        if (auto s = slider.lock()) s->setDraggerX(x);
    });

    // 10.
    _slideNav = make<SlideNav>(_model, _controller);
    _slideNav->name = "slideNav";
    _subs.push_back(_slideNav->on(SlideNav::LOAD_FEATURED, [this] {
        _slideNav->forceHideAll();
        loadFeaturedPanels(_model.featuredSelected);
    }));
    _subs.push_back(_slideNav->on(SlideNav::UPDATE_BRANDS, [this] { onBrandsUpdated(); }));
    addChild(_slideNav);
    loadMenuLists();

    // 11.
    blocker = make<Sprite>();
    blocker->name = "blocker";
    blocker->graphics.beginFill(0xFF0000, 0.01);
    blocker->graphics.drawRect(0, 0, W, H);
    blocker->graphics.endFill();
    blocker->visible = false;
    addChild(blocker);

    // 12.
    std::string choice;
    if (StoreDatabase* stores = _model.stores()) {
        Value v = stores->store(StoreNames::PROMPT).get(StoreNames::KEY_PROMPT);
        if (v.isText()) choice = v.toText();
    }
    if (choice != GettingStarted::SELECTED) {
        _prompt = make<GettingStarted>("landing", _model, _controller);
        _prompt->name = "prompt";
        _promptSub = _prompt->on(GettingStarted::SKIP, [this] { onSkipPrompt(); });
        addChild(_prompt);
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
    if (!defaults.has("Lipstick")) {
        for (const char* key :
             {"Lipstick", "Lip Gloss", "lip liner", "eyeshadow", "eyeliner", "lashes", "eyebrows",
              "concealer", "bronzer", "blush", "foundation"}) {
            defaults.set(key, 1);
        }
    }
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

bool View::getColors(bool unfiltered, bool force) {
    return _colorSort && _colorSort->getColors(unfiltered, force) == ColorSort::Outcome::Sent;
}

void View::setBlocked(bool blocked) {
    if (!blocker) return;
    if (blocked && !blocker->visible) {
        if (EventLoop* loop = EventLoop::current())
            _blockerTimer = loop->setTimeout(BLOCKER_ANIMATION_MS, [this] {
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
    _promptSub.reset();
    removeChild(_prompt.get());
    releaseLater(std::move(_prompt));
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
        _help = make<Help>(_model, _controller, std::move(anchors));
        _help->name = "help";
        _helpSub = _help->on(Help::CLOSE, [this] { toggleHelp(); });
        if (tryOnOnScreen()) _help->load("faceTracking");
        else if (captureOnScreen()) _help->load("capture");
        addChild(_help);
        return;
    }
    if (_topNav) _topNav->closeHelp();
    _helpSub.reset();
    removeChild(_help.get());
    releaseLater(std::move(_help));
}

void View::toggleFavorites() {
    if (!_favorites) {
        _loadingAnim->visible = true;
        _favorites = make<Favorites>(_model, _controller);
        _favoritesSub = _favorites->on(Favorites::CLOSE, [this] { toggleFavorites(); });
        _favoriteSelectedSub =
            _favorites->on(FavoritesThumb::SWATCH_SELECTED, [this] { onSwatchSelected(); });
        addChild(_favorites);
        return;
    }
    _loadingAnim->visible = false;
    _favoritesSub.reset();
    _favoriteSelectedSub.reset();
    removeChild(_favorites.get());
    releaseLater(std::move(_favorites));
    _colorScroller->reloadAfterFavoritesSaved();
    _bottomSubnav->reloadAfterFavoritesSaved();
    if (_bottomNav) _bottomNav->checkFavoriteButton();
}

void View::loadMenuLists() {
    // The featured list: rows from the height of btnFeatured, in the featured panel's space; a
    // chosen collection is passed up through the menu.
    const double w = _slideNav->menuWidth(), header = _slideNav->headerHeight();
    const double screenH = _model.screenRect.height + 2 * _model.screenRect.y;
    auto featuredList =
        make<FeaturedScroller>(_model, Rect{0, 0, w, screenH - header}, "vertical", w,
                               _slideNav->btnFeatured->y() - header, FeaturedRequests::shared());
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
    _featured = make<Featured>(_model, _controller, type, Featured::SCOUT_LABEL,
                               FeaturedRequests::shared());
    _featuredSubs.push_back(_featured->on(Featured::SCOUT, [this] { onScout(); }));
    _featuredSubs.push_back(_featured->on(Featured::SKIP, [this] { loadColorCapture(); }));
    _featuredSubs.push_back(_featured->on(Featured::CLOSE, [this] { unloadLanding(); }));
    addChild(_featured);
}

void View::unloadLanding() {
    if (!_featured) return;
    _featuredSubs.clear();
    removeChild(_featured.get());
    releaseLater(std::move(_featured));
}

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
        _countdownSub.reset();
        removeChild(_countdown.get());
        releaseLater(std::move(_countdown));
        return;
    }
    if (!start) return;
    if (_slideNav) _slideNav->forceHideAll();
    _countdown = make<Countdown>(_model);
    _countdownSub = _countdown->on(Countdown::COMPLETE, [this] { shareNow(); });
    addChild(_countdown);
    toggleUI();
}

void View::shareNow() {
    toggleCountdown(false);
    const Rect& sr = _model.screenRect;
    const int W = int(std::lround(sr.width + 2 * sr.x));
    const int H = int(std::lround(sr.height + 2 * sr.y));
    const int targetW = _model.isWidescreen ? WIDE_TRACKER_W : TRACKER_W;
    auto screen = BitmapData::create(W, H, false, 0xFFFFFFFF);
    auto picture = BitmapData::create(targetW, TRACKER_H, false, 0xFFFFFFFF);
    const double sx = double(targetW) / W, sy = double(TRACKER_H) / H;

    Photo* photo = _faceTracking ? _faceTracking->photo().get() : nullptr;
    Node* logo = photo && photo->logo ? photo->logo.get() : nullptr;
    if (logo && !_logoPlaced && logo->y() == 0) {
        // In the compositor's space (camera pixels): the logo's lower edge on the picture's.
        const double camW = _cameraW, camH = _cameraH;
        double top = camW;
        if (sx != sy) {
            const double shown = TRACKER_H / sx;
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
        _share = make<Share>(_model, _controller);
        _share->setCloseHandler([this] { toggleShare(false); });
        addChild(_share);
        return;
    }
    toggleUI();
    _loadingAnim->visible = false;
    _share->closeSharingWindows();
    removeChild(_share.get());
    releaseLater(std::move(_share));
}

void View::toggleUI(bool force) {
    if (!_bottomNav) return;
    std::vector<Node*> bars = {_bottomNav.get(), _bottomSubnav.get(), _topNav.get(),
                               _colorScroller.get()};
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
    for (char c : _model.makeupArea())
        if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Value& entry = _model.makeupValues[key];
    if (entry[Model::MAKEUP_ID].toInt(-1) > 0)
        _slider->setDraggerX(Slider::positionFor(entry[Model::MAKEUP_INTENSITY].toReal(1.0)));
    else _slider->visible = false;
}

// --- Camera screens -----------------------------------------------------------------------------

bool View::tryOnOnScreen() const { return _faceTracking && _faceTracking->parent() == this; }

bool View::captureOnScreen() const { return _colorCapture && _colorCapture->parent() == this; }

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
    // 1.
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
    // 2.
    if (!_colorCapture) {
        const double top = _topNav ? _topNav->barHeight() : 0;
        _colorCapture =
            make<ColorCapture>(_model, _controller, std::nullopt, std::nullopt, true, true,
                               Rect{0, top, _scrollerRect.x, _scrollerRect.height});
        _colorCapture->name = "colorCapture";
        subscribeCameraScreen(*_colorCapture);
        _subs.push_back(_colorCapture->on(ColorCapture::REFERENCE_CHANGED, [this] {
            _bottomSubnav->showWhiteSet(_model.referenceHex != 0);
        }));
    } else {
        _colorCapture->show();
    }
    // 3.
    if (_colorScroller->hasShownResults() && _colorScroller->swatches().empty())
        _bottomSubnav->disableCaptureButton(*_bottomSubnav->btnSave());
    // 4.
    if (_topNav) _topNav->btnHelp->visible = true;
    // 5.
    showCapturePage(true);
    // 6.
    if (_bottomNav) _bottomNav->disableButtonsDuringCapture();
    // 7.
    if (_slider) _slider->visible = false;
    // 8.
    if (!captureOnScreen()) {
        _capturedSub = _colorCapture->on(ColorCapture::CAPTURED, [this] { onCaptured(); });
        addChildAt(_colorCapture, 0);
        getColors();
    }
    // 9.
    if (!_helpShown) {
        if (!_help) toggleHelp();
        if (_topNav) _topNav->btnHelp->gotoAndStop(2);
        _helpShown = true;
    }
}

bool View::takeCamera() {
    _camera = CameraRegistry::instance().getCamera(_currentCameraIndex);
    if (!_camera) return false;
    _camera->setMode(_cameraW, _cameraH, CAMERA_FPS);
    if (!_camera->start()) {
        _camera.reset();
        return false;
    }
    if (_trackerLoaded) {
        _frameSub = _camera->on(Camera::VIDEO_FRAME, [this] {
            if (_camera->currentFrame().empty() || !_faceTracking) return;
            _video->setFrame(_camera->framePicture());
            _faceTracking->update();
            noteTracked();
        });
    }
    return true;
}

void View::releaseCamera() {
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
    // 1.
    if (captureOnScreen()) {
        _colorCapture->hide();
        _capturedSub.reset();
        removeChild(_colorCapture.get());
    }
    bool haveCamera = false;
    if (!_faceTracking) {
        // 2.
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
        // 3.
        haveCamera = takeCamera();
        if (haveCamera) {
            _video->visible = true;
            updateCameraMatrix();
        }
        _faceTracking->show();
    }
    // 4. The product bar's pages are hidden until a product's details arrive.
    showCapturePage(false);
    // 5.
    if (_controller.isMakeupApplied()) {
        if (_slider) _slider->visible = true;
        _bottomSubnav->faceTracking()->visible = true;
    }
    // 6.
    if (!tryOnOnScreen()) {
        addChildAt(_faceTracking, 0);
        addChildAt(_video, 0);
    }
    showNoCamera(!haveCamera);
    // 7.
    if (_bottomNav) _bottomNav->enableButtonsDuringTryOn();
}

void View::onLoadedFaceTracker() {
    _trackerLoaded = true;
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
    if (_faceTracking && _faceTracking->photo()) _faceTracking->photo()->clearMakeup();
    else _model.resetDictionary();
}

void View::onScout() {
    getColors(true);
    if (!tryOnOnScreen() && !captureOnScreen()) loadColorCapture();
}

void View::loadScouted() { getColors(false, true); }

// --- Scouting -----------------------------------------------------------------------------------

void View::onStartCapture() {
    // A capture whose search is still under way is not repeated by the scan button.
    if (!_loadingAnim->visible && captureOnScreen()) _colorCapture->capture();
}

void View::onCaptured() {
    // Offline nothing is sent, neither the picture nor the search; the check says so once.
    if (!_controller.isNetworkUp()) return;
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
    BitmapData screen(int(W), int(H), false, 0xFFFFFFFF);
    screen.draw(*this, {}, nullptr, BlendMode::Normal, nullptr, true);
    const int w = _model.isWidescreen ? WIDE_SCOUT_WIDTH : SCOUT_WIDTH;
    BitmapData picture(w, SCOUT_HEIGHT, false, 0xFFFFFFFF);
    picture.draw(screen, Matrix::scaling(w / W, SCOUT_HEIGHT / H), nullptr, BlendMode::Normal,
                 nullptr, true);
    auto jpeg = ImageCodec::encodeJpeg(picture);
    return jpeg ? std::move(jpeg).value() : std::vector<uint8_t>{};
}

void View::captureScout() {
    if (!_services.http || !_services.webApi) return;
    std::vector<uint8_t> jpeg = scoutPicture();
    if (jpeg.empty()) return;
    const std::string url =
        _services.webApi->uploadURL(_model.userID, WebApi::SCOUT, _services.appID, _model.guid);
    // The reply is read and nothing depends on it; a failed upload is dropped.
    _services.http->post(url, jpeg, WebApi::UPLOAD_CONTENT_TYPE, [](const HttpReply& reply) {
        (void)WebApi::parseUploadReply(reply.body);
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
