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
// The product bar, the results strip and the featured landing come with their own screens;
// until then each is an empty node of its size and name, made by one `make...` function below
// (the one place that swaps in the real class). The capture screen shows the back camera through a
// CaptureSurface.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Subscription.h"
#include "platform/display/Matrix.h"
#include "platform/display/Rect.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

namespace veluna {

class BottomNav;
class Camera;
class CaptureSurface;
class Controller;
class Countdown;
class ExampleFaceTrackingAndroid;
class Favorites;
class GettingStarted;
class Help;
class LoadingAnim;
class Model;
class Share;
class SlideNav;
class Slider;
class TopNav;

class View : public Sprite {
public:
    // The try-on camera and tracker sizes, by screen shape.
    static constexpr int CAMERA_W = 640, CAMERA_H = 480;
    static constexpr int WIDE_CAMERA_W = 1280, WIDE_CAMERA_H = 720;
    static constexpr int TRACKER_W = 480, WIDE_TRACKER_W = 360, TRACKER_H = 640;
    static constexpr double CAMERA_FPS = 30.0;
    // The bar height never exceeds this, in inches.
    static constexpr double MAX_NAV_HEIGHT = 0.5;
    static constexpr const char* NO_CAMERA = "No camera is available.";

    // The bar height in inches for a full screen width in pixels at a screen DPI: the smaller of
    // 0.5 and width / 5 / dpi x 0.75. The swatch unit is 1.25 times it.
    static double navHeightFor(double screenWidth, double dpi);
    static double swatchSizeFor(double navHeight) { return navHeight * 1.25; }

    View(Model& model, Controller& controller, Stage& stage);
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

    // The photo: the bottom bar's share button starts the countdown (once the try-on screen has
    // tracked a face, so that the compositor and its logo exist), its end takes the photo, and the
    // model's share photo opens the share screen; closing it brings the bars back.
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
    void loadScouted();

    // Whether the try-on layer / the capture view is in the view's layer stack.
    bool tryOnOnScreen() const;
    bool captureOnScreen() const;

    ExampleFaceTrackingAndroid* faceTracking() const { return _faceTracking.get(); }
    CaptureSurface* colorCapture() const { return _colorCapture.get(); }
    TopNav* topNav() const { return _topNav.get(); }
    BottomNav* bottomNav() const { return _bottomNav.get(); }
    Sprite* bottomSubnav() const { return _bottomSubnav.get(); }
    Slider* slider() const { return _slider.get(); }
    Sprite* colorScroller() const { return _colorScroller.get(); }
    SlideNav* slideNav() const { return _slideNav.get(); }
    Help* help() const { return _help.get(); }
    GettingStarted* prompt() const { return _prompt.get(); }
    Sprite* featured() const { return _featured.get(); }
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
    void init();
    void loadDefaults();
    void readSettings();
    void onMakeupAreaUpdated();
    bool takeCamera();
    void releaseCamera();
    void showNoCamera(bool show);
    // Starts a shade search for the current area, colour and brand filter.
    void getColors(bool unfiltered = false, bool force = false);
    void subscribeCameraScreen(Node& layer);
    // The product bar's capture page (true) or its try-on page (false).
    void showCapturePage(bool capture);
    // A shade chosen in the results strip or the favourites panel.
    void onSwatchSelected();
    // After each try-on frame: the first tracked face turns the share button on.
    void noteTracked();
    // The slider at the stored intensity of the current area's product, or hidden.
    void placeSlider();

    // Seams: the real screens replace these empty nodes.
    std::shared_ptr<Sprite> makeProductBar();
    std::shared_ptr<Sprite> makeColorScroller(const Rect& r);

    Model& _model;
    Controller& _controller;
    Stage& _stage;
    bool _initialised = false;

    std::shared_ptr<LoadingAnim> _loadingAnim;
    std::shared_ptr<TopNav> _topNav;
    std::shared_ptr<BottomNav> _bottomNav;
    std::shared_ptr<Sprite> _bottomSubnav;
    std::shared_ptr<Sprite> _colorScroller;
    Rect _scrollerRect;
    std::shared_ptr<Slider> _slider;
    std::shared_ptr<SlideNav> _slideNav;

    std::shared_ptr<GettingStarted> _prompt;
    std::shared_ptr<Help> _help;
    std::shared_ptr<Sprite> _featured;
    std::shared_ptr<Share> _share;
    std::shared_ptr<Favorites> _favorites;
    std::shared_ptr<Countdown> _countdown;

    std::shared_ptr<CaptureSurface> _colorCapture;
    std::shared_ptr<Camera> _camera;
    std::shared_ptr<Video> _video;
    std::shared_ptr<TextField> _noCamera;
    std::shared_ptr<ExampleFaceTrackingAndroid> _faceTracking;
    std::string _currentCameraIndex = "1";
    int _cameraW = WIDE_CAMERA_W, _cameraH = WIDE_CAMERA_H;
    int _trackerW = WIDE_TRACKER_W, _trackerH = TRACKER_H;
    bool _trackerLoaded = false;
    bool _helpShown = false;
    bool _hasTracked = false;
    // The logo's place in the compositor is worked out for the first photo of a run.
    bool _logoPlaced = false;

    Subscription _frameSub;
    Subscription _loadedSub;
    Subscription _promptSub, _helpSub, _favoritesSub, _favoriteSelectedSub;
    Subscription _countdownSub;
    std::vector<Subscription> _subs;
};

} // namespace veluna
