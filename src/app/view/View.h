#pragma once
// The main view: the one screen of the app, built once at the end of start-up with the model, the
// controller and the display surface. It owns every bar, the results strip, the intensity slider,
// the slide menu and the overlays, and swaps the two camera screens (colour capture and live
// try-on) in and out underneath them.
//
// Layers, bottom to top: the camera layers (inserted at the bottom when a camera screen is
// shown), the loading animation, the bottom bar, the top bar, the product bar, the results strip,
// the slider, the slide menu, the blocker, then the overlays, each put on top when opened.
//
// Scouting: a capture uploads a picture of the screen and starts the colour search; its answer
// fills the results strip; save or a swatch tap enters the try-on screen with the shade applied
// and the product bar showing it. While the blocker is up for more than half a second the loading
// animation shows; the back key lifts the wait (the answer is then dropped). A search or product
// lookup that faults or is not answered in time lifts the blocker and the loading animation and
// tells the user; a search skipped because nothing changed, or not sent for want of a network,
// lifts them at once. The strip never shows the shades of another colour or area than the one
// asked for: a failed search for a new colour, or an area change that could not search, empties
// it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/color/ColorSort.h"
#include "app/model/ScreenMetrics.h"
#include "app/utils/Requests.h"
#include "app/view/OverlaySlot.h"
#include "platform/core/Subscription.h"
#include "platform/core/Value.h"
#include "platform/display/Matrix.h"
#include "platform/display/Rect.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

namespace veluna {

class BottomNav;
class BottomSubnav;
class Camera;
class ColorCapture;
class ColorScroller;
class Controller;
class Countdown;
class ExampleFaceTrackingAndroid;
class Favorites;
class Featured;
class GettingStarted;
class Help;
class HoldToCompare;
class LoadingAnim;
class Model;
class Share;
class SlideNav;
class Slider;
class TopNav;

class View : public Sprite {
public:
    // The blocker shows the loading animation once it has been up this long.
    static constexpr double BLOCKER_ANIMATION_MS = 500;
    // The try-on screen's "Before" label (hold to compare): height and gap below the top bar,
    // inches.
    static constexpr double COMPARE_LABEL_HEIGHT = 0.26;
    static constexpr double COMPARE_LABEL_GAP = 0.12;
    static constexpr const char* NO_CAMERA = "No camera is available.";
    static constexpr const char* NO_RESULTS_TITLE = "No Matching Results";
    static constexpr const char* NO_RESULTS_MESSAGE =
        "We couldn't find a matching shade.  We're letting the brands know!";
    static constexpr const char* CLOSE = "Close";
    static constexpr const char* CONNECTION_TITLE = "Connection Problem";
    static constexpr const char* SEARCH_FAILED_MESSAGE =
        "The shade search did not answer. Please try again.";
    static constexpr const char* PRODUCT_FAILED_MESSAGE =
        "The shade's details did not arrive. Please try again.";
    // The uploaded picture of the screen: this many pixels high, 360 or 480 wide by the screen's
    // shape, stretched whatever the screen's own size.
    static constexpr int SCOUT_HEIGHT = 640, SCOUT_WIDTH = 480, WIDE_SCOUT_WIDTH = 360;

    // Every screen reaches the servers through `requests`; `appID` goes into the searches.
    View(Model& model, Controller& controller, Stage& stage, Requests requests = {},
         int64_t appID = 1574);
    ~View() override;
    const char* typeName() const override { return "View"; }

    // Overlays and bars.
    void toggleHelp();
    void onSkipPrompt();
    void unloadLanding();
    void toggleFavorites();
    void toggleUI(bool force = false);
    void loadFeaturedPanels(const std::string& type = "Default");
    // The back key on a featured landing / a share screen (each is unloaded as by its own close).
    void unloadFeatured();
    void unloadShare();

    // The photo: the bottom bar's share button starts the countdown (on every screen but the
    // capture screen, a face tracked or not), its end takes the photo, and the model's share
    // photo opens the share screen; closing it brings the bars back.
    void loadShare();
    // Starts a countdown (hiding the bars) when none runs and `start` holds; removes a running one.
    void toggleCountdown(bool start = true);
    void shareNow();
    void toggleShare(bool open = true);
    // Whether the try-on screen has tracked a face since it was first shown.
    bool hasTracked() const { return _hasTracked; }

    // Camera screens.
    void loadColorCapture();
    void loadFaceTracking();
    void onLoadedFaceTracker();
    void toggleCamera();
    void swapCamera();
    void updateCameraMatrix();
    // Pause and resume the try-on camera (the app going to the background and back).
    void hide();
    void show();
    void clearAll();
    void onScout();
    // The back key during a search or a product lookup behind the blocker: the wait is given up,
    // the screen stays as it was before the request and its answer is dropped. Whether there was
    // a wait to lift.
    bool liftWait();
    void loadScouted();

    // Scouting.
    void onStartCapture();
    void onCaptured();
    void onSorted();
    void noResults();
    void onSaveCapture();
    void onSwatchSelected();
    void onBrandsUpdated();
    void setFavorite();
    void unsetFavorite();
    // Draws the screen into a picture, stretches it to the upload size and posts it as JPEG.
    void captureScout();
    // The JPEG bytes of the screen at the upload size.
    std::vector<uint8_t> scoutPicture();

    // Whether the try-on layer / the capture view is in the view's layer stack.
    bool tryOnOnScreen() const;
    bool captureOnScreen() const;

    ExampleFaceTrackingAndroid* faceTracking() const { return _faceTracking.get(); }
    HoldToCompare* holdToCompare() const { return _holdToCompare.get(); }
    ColorCapture* colorCapture() const { return _colorCapture.get(); }
    ColorSort* colorSort() const { return _colorSort.get(); }
    TopNav* topNav() const { return _topNav.get(); }
    BottomNav* bottomNav() const { return _bottomNav.get(); }
    BottomSubnav* bottomSubnav() const { return _bottomSubnav.get(); }
    Slider* slider() const { return _slider.get(); }
    ColorScroller* colorScroller() const { return _colorScroller.get(); }
    SlideNav* slideNav() const { return _slideNav.get(); }
    Help* help() const { return _help.get(); }
    GettingStarted* prompt() const { return _prompt.get(); }
    Featured* featured() const { return _featured.get(); }
    Share* share() const { return _share.get(); }
    Favorites* favorites() const { return _favorites.get(); }
    Countdown* countdown() const { return _countdown.get(); }
    LoadingAnim* loadingAnim() const { return _loadingAnim.get(); }
    const Rect& scrollerRect() const { return _scrollerRect; }
    const std::string& currentCameraIndex() const { return _currentCameraIndex; }
    int cameraWidth() const { return _cameraW; }
    int cameraHeight() const { return _cameraH; }
    bool helpShown() const { return _helpShown; }

    // A full-screen touch catcher, shown while a search or a product lookup is under way.
    std::shared_ptr<Sprite> blocker;

protected:
    void onStageChanged(Stage* stage) override;

private:
    // Built once, in this order: the stored defaults, the screen metrics and camera sizes, the
    // search, the bars, the results strip and slider, the slide menu, the blocker, then the first
    // screen (the prompt or a landing).
    void init();
    void initMetrics();
    void initSearch();
    void initBars();
    void initResultsStrip();
    void initMenu();
    void initBlocker();
    void initFirstScreen();
    void loadDefaults();
    void readSettings();
    // The menu's featured list and brand list.
    void loadMenuLists();
    void onMakeupAreaUpdated();
    bool takeCamera();
    void releaseCamera();
    void showNoCamera(bool show);
    // Starts a shade search for the current area, colour and brand filter; whether one was sent.
    bool getColors(ColorSort::BrandFilter brands = ColorSort::BrandFilter::Filtered,
                   ColorSort::Repeat repeat = ColorSort::Repeat::IfChanged);
    // Raises or lowers the blocker; raised for long, it shows the loading animation.
    void setBlocked(bool blocked);
    // The strip emptied and save off, as for no results, without the alert.
    void emptyStrip();
    void onSearchFailed(const std::string& why);
    void onProductFailed();
    void applyAndShow(const Value& record);
    void subscribeCameraScreen(Node& layer);
    // The product bar's capture page (true) or its try-on page (false).
    void showCapturePage(bool capture);
    // After each try-on frame: notes the first tracked face.
    void noteTracked();
    // The slider at the stored intensity of the current area's product, or hidden.
    void placeSlider();

    Model& _model;
    Controller& _controller;
    Stage& _stage; // the hold to compare listens to its touches
    bool _initialised = false;

    std::shared_ptr<LoadingAnim> _loadingAnim;
    std::shared_ptr<TopNav> _topNav;
    std::shared_ptr<BottomNav> _bottomNav;
    std::shared_ptr<BottomSubnav> _bottomSubnav;
    std::shared_ptr<ColorScroller> _colorScroller;
    std::unique_ptr<ColorSort> _colorSort;
    Requests _requests;
    int64_t _appID;
    Subscription _scoutUpload;
    Subscription _blockerTimer;
    bool _animationForBlocker = false; // the loading animation is up for the blocker
    // The colour and area whose shades the strip shows.
    uint32_t _stripHex = 0;
    std::string _stripArea;
    Rect _scrollerRect;
    std::shared_ptr<Slider> _slider;
    std::shared_ptr<SlideNav> _slideNav;

    OverlaySlot<GettingStarted> _prompt;
    OverlaySlot<Help> _help;
    OverlaySlot<Featured> _featured;
    OverlaySlot<Share> _share;
    OverlaySlot<Favorites> _favorites;
    OverlaySlot<Countdown> _countdown;

    std::shared_ptr<ColorCapture> _colorCapture;
    Subscription _capturedSub;
    std::shared_ptr<Camera> _camera;
    std::shared_ptr<Video> _video;
    std::shared_ptr<TextField> _noCamera;
    std::shared_ptr<ExampleFaceTrackingAndroid> _faceTracking;
    std::unique_ptr<HoldToCompare> _holdToCompare;
    std::string _currentCameraIndex = "1";
    // The try-on camera and tracker sizes, by screen shape.
    int _cameraW = ScreenMetrics::WIDE_CAMERA_W, _cameraH = ScreenMetrics::WIDE_CAMERA_H;
    int _trackerW = ScreenMetrics::WIDE_TRACKER_W, _trackerH = ScreenMetrics::TRACKER_H;
    bool _trackerLoaded = false;
    bool _helpShown = false;
    bool _hasTracked = false;
    // The logo's place in the compositor is worked out for the first photo of a run.
    bool _logoPlaced = false;

    Subscription _frameSub;
    Subscription _loadedSub;
    std::vector<Subscription> _subs;
};

} // namespace veluna
