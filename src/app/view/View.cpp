#include "app/view/View.h"

#include <algorithm>

#include "app/controller/Controller.h"
#include "app/facetracking/ExampleFaceTrackingAndroid.h"
#include "app/facetracking/TrackingMath.h"
#include "app/favorites/Favorites.h"
#include "app/help/Help.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/nav/BarArt.h"
#include "app/nav/BottomNav.h"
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
#include "app/view/CaptureSurface.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Fonts.h"
#include "platform/input/InputManager.h"
#include "platform/input/TouchEvent.h"
#include "platform/media/Camera.h"
#include "platform/media/CameraRegistry.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {
// A node that sent the event being handled must outlive its dispatch: it is let go on the loop's
// next turn instead of inside its own announcement.
void releaseLater(std::shared_ptr<Node> node) {
    if (!node) return;
    if (EventLoop* loop = EventLoop::current()) loop->post([keep = std::move(node)] {});
}

// An empty, touch-transparent node of the given size: the stand-in for a screen part that
// another piece of the app provides.
std::shared_ptr<Sprite> emptyNode(const std::string& name, const Rect& r) {
    auto node = make<Sprite>();
    node->name = name;
    node->setPosition(r.x, r.y);
    node->graphics.beginFill(0x000000, 0.0);
    node->graphics.drawRect(0, 0, r.width, r.height);
    node->graphics.endFill();
    node->mouseEnabled = node->mouseChildren = false;
    return node;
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
    if (settings) {
        Value list = settings->get(StoreNames::KEY_LIST);
        if (list.isList()) {
            _model.searchBy.clear();
            _model.companyString.clear();
            for (const Value& v : list.asList()) {
                if (!v.isText()) continue;
                _model.searchBy.push_back(v.toText());
                _model.companyString += v.toText() + ",";
            }
        }
    }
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

    // 4. The colour search is reached through getColors().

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
    // No photo before the try-on screen has tracked a face (noteTracked turns it on).
    _bottomNav->disableButton(*_bottomNav->btnShare);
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
    _bottomSubnav = makeProductBar();
    addChild(_bottomSubnav);

    // 8.
    double S = _controller.inchesToPixels(_model.swatchSize);
    double productH = _controller.inchesToPixels(_model.swatchSize);
    _scrollerRect = Rect{W - S * 1.25, _topNav->barHeight(), S * 1.25,
                         H - _topNav->barHeight() - _bottomNav->barHeight() - productH};
    _colorScroller = makeColorScroller(_scrollerRect);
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
    _subs.push_back(_slideNav->on(SlideNav::UPDATE_BRANDS, [this] { getColors(); }));
    addChild(_slideNav);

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

// --- Seams --------------------------------------------------------------------------------------

std::shared_ptr<Sprite> View::makeProductBar() {
    const Rect& r = _model.screenRect;
    double W = r.width + 2 * r.x, H = r.height + 2 * r.y;
    double h = _controller.inchesToPixels(_model.swatchSize);
    double nav = _controller.inchesToPixels(_model.navHeight);
    auto bar = emptyNode("bottomSubnav", {0, H - nav - h, W, h});
    bar->cacheAsBitmap = true;
    // Until the product bar and the results exist, its save button alone stands in for the
    // road to the try-on screen: a pill in the middle of the bar, shown on the capture screen.
    bar->mouseChildren = true;
    auto bg = make<Shape>();
    bg->name = "bg";
    BarArt::drawBackdrop(*bg, W, h, BarArt::Edge::Top);
    bar->addChild(bg);
    auto save = make<Sprite>();
    save->name = "btnSave";
    double bw = std::min(W * 0.5, h * 3.2), bh = h * 0.52;
    save->graphics.beginFill(BarArt::ROSE, 1.0);
    save->graphics.drawRoundRect(0, 0, bw, bh, bh, bh);
    save->graphics.endFill();
    auto label = make<TextField>();
    label->name = "label";
    label->mouseEnabled = false;
    label->setFont(Fonts::HELVETICA_67_MEDIUM_CONDENSED);
    label->setSize(bh * 0.42);
    label->setColor(0xFFFFFF);
    label->setAlign(TextAlign::Center);
    label->setWidth(bw);
    label->setHeight(bh * 0.42 * 1.4 + 2 * TextField::GUTTER);
    label->setText("TRY IT ON");
    label->setY((bh - label->textHeight()) / 2 - TextField::GUTTER);
    save->addChild(label);
    save->setPosition((W - bw) / 2, (h - bh) / 2);
    save->visible = false;
    _controller.setupHitState(*save);
    _subs.push_back(save->on(TouchEvent::TAP, [this] {
        _model.setSection("Try-On");
        loadFaceTracking();
    }));
    bar->addChild(save);
    return bar;
}

void View::showCapturePage(bool capture) {
    if (auto save = _bottomSubnav ? _bottomSubnav->getChildByName("btnSave") : nullptr)
        save->visible = capture;
}

std::shared_ptr<Sprite> View::makeColorScroller(const Rect& r) {
    return emptyNode("colorScroller", r);
}

void View::getColors(bool /*unfiltered*/, bool /*force*/) {
    // The colour search runs the matching request for the model's area, colour and brand filter
    // once it exists; nothing is searched before.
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
        anchors.slider = _slider.get();
        anchors.productPageVisible = false;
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
    // The hearts of the strip and the product bar are refreshed here once those exist.
    // With no favourite left the bottom bar turns its button off and asks for a fresh search.
    if (_bottomNav) _bottomNav->checkFavoriteButton();
}

void View::onSwatchSelected() {
    if (_slideNav) _slideNav->forceHideAll();
    if (tryOnOnScreen()) {
        _controller.applyAsset(_model.selectedSwatchDetails);
    } else if (captureOnScreen()) {
        _model.setSection("Try-On");
        loadFaceTracking();
        _controller.applyAsset(_model.selectedSwatchDetails);
    }
}

void View::loadFeaturedPanels(const std::string& /*type*/) {
    // The featured landing opens here once it exists; until then its skip path runs at once,
    // which is where the landing leads anyway.
    loadColorCapture();
}

void View::unloadLanding() {
    if (!_featured) return;
    removeChild(_featured.get());
    releaseLater(std::move(_featured));
}

void View::unloadFeatured() {
    if (!_featured) return;
    unloadLanding();
    loadColorCapture();
}

void View::unloadShare() {
    // The back key reports the close as the close button does; the screen then asks to be closed.
    if (_share) _share->unload();
}

void View::loadShare() {
    // Without a tracked face there is no compositor to draw the makeup and the logo.
    if (!_hasTracked || !tryOnOnScreen()) return;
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
    if (_colorCapture || _faceTracking) getColors();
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
        _colorCapture = make<CaptureSurface>(_model, _cameraW, _cameraH);
        _colorCapture->name = "colorCapture";
        subscribeCameraScreen(*_colorCapture);
    } else {
        _colorCapture->show();
    }
    // 3. The results strip turns the save button off when it holds no swatch.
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
            const VideoFrame& f = _camera->currentFrame();
            if (f.empty() || !_faceTracking) return;
            _video->setFrame(f.pixels.data(), f.width, f.height, f.stride);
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
        _faceTracking = std::make_shared<ExampleFaceTrackingAndroid>(_trackerW, _trackerH, _cameraW,
                                                                     _cameraH, _model, services);
        _faceTracking->name = "faceTracking";
        _faceTracking->_video = _video;
        _faceTracking->setCurrentIndex(_currentCameraIndex);
        _loadedSub = _faceTracking->on(ExampleFaceTrackingAndroid::LOADED,
                                       [this] { onLoadedFaceTracker(); });
        subscribeCameraScreen(*_faceTracking);
        updateCameraMatrix();
        _faceTracking->setScale(_model.screenRect.width / double(_cameraH));
        // The results strip starts a search when no result list has been shown yet.
        getColors();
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
    if (_controller.isMakeupApplied() && _slider) _slider->visible = true;
    // 6.
    if (!tryOnOnScreen()) {
        addChildAt(_faceTracking, 0);
        addChildAt(_video, 0);
    }
    showNoCamera(!haveCamera);
    // 7.
    if (_bottomNav) _bottomNav->enableButtonsDuringTryOn();
    if (_bottomNav && !_hasTracked) _bottomNav->disableButton(*_bottomNav->btnShare);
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
    else if (captureOnScreen()) _colorCapture->swapCamera();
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
    if (tryOnOnScreen() && _bottomNav) _bottomNav->enableButton(*_bottomNav->btnShare);
}

void View::show() {
    if (takeCamera()) {
        _video->visible = true;
        updateCameraMatrix();
    }
}

void View::clearAll() {
    if (_slider) _slider->visible = false;
    // The product bar's page and texts ("Brand", "Product", "Color") are reset by its own class.
    if (_faceTracking && _faceTracking->photo()) _faceTracking->photo()->clearMakeup();
    else _model.resetDictionary();
}

void View::onScout() {
    getColors(true);
    if (!tryOnOnScreen() && !captureOnScreen()) loadColorCapture();
}

void View::loadScouted() { getColors(false, true); }

} // namespace veluna
