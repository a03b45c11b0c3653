#pragma once
// The featured landing: a full-screen card that shows the panels of one featured collection one
// at a time, with a swipe between them, page dots, a scout button and a skip button. Scouting a
// panel puts its brand, colour and makeup type into the model and sends SCOUT; skipping sends
// SKIP; both then send CLOSE, on which the owner removes the landing.
//
// Geometry in screen pixels: margin b (0.125 inch on device class 1, else 0.15 inch); panels of
// w x h (800 x 1200, or three quarters of the screen width by that divided by 0.66 on narrower
// screens); the card b larger than the panel on every side, its panel area centred across the
// screen and 2b above the vertical centre (lower on a screen too short for the skip button on its
// top corner to show). The scout button stays off until a panel has arrived,
// so it never writes an empty panel into the model; skip works at any time.

#include <memory>
#include <string>
#include <vector>

#include "app/featured/FeaturedReplies.h"
#include "app/utils/Requests.h"
#include "app/utils/WebApi.h"
#include "platform/core/Subscription.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"

namespace veluna {

class Controller;
class Model;
class TouchEvent;

class Featured : public Sprite {
public:
    static constexpr const char* SCOUT = "scout";
    static constexpr const char* SKIP = "skip";
    static constexpr const char* CLOSE = "close";
    static constexpr const char* PAGE = "Landing";
    static constexpr const char* SCOUT_LABEL = "Scout the Featured Shade";

    // Swipe tuning: a release faster than this (pixels per second) counts as a flick; the strip
    // settles on its panel in SLIDE_SECONDS with a strong ease-out.
    static constexpr double FLICK_SPEED = 20.0;
    static constexpr double SLIDE_SECONDS = 0.7;
    // Buttons: the scout button is this share of the card's width; the skip button this share of
    // the scout button's height.
    static constexpr double CAPTURE_WIDTH = 0.75;
    static constexpr double SKIP_SIZE = 0.75;
    static constexpr double DISABLED_ALPHA = 0.3;
    // Nominal size of the scout button's artwork (SVG user units).
    static constexpr double CAPTURE_ART_W = 600, CAPTURE_ART_H = 110;

    struct Geometry {
        int margin = 0; // b
        int panelW = 0, panelH = 0;
        double panelX = 0, panelY = 0; // top-left corner of the panel area
        double dotRadius = 7, dotSpacing = 23;
    };
    // The layout for a screen of the given size, device class and density.
    static Geometry geometry(double screenW, double screenH, int deviceType, double dpi);

    // Velocity of a release in pixels per second from the previous sample, taken `dtMs` earlier
    // and `dx` pixels away. A zero time span is an infinitely fast flick in the direction moved,
    // or no flick when the finger did not move.
    static double releaseVelocity(double dx, double dtMs);
    // The panel index after a release: `offset` is the strip's position minus the current
    // index's resting position (positive: pulled right), `v` the release velocity.
    static int nextIndex(int index, int count, double offset, double v, int panelW);

    Featured(Model& model, Controller& controller, const std::string& collectionName,
             const std::string& label, Requests requests);
    ~Featured() override;
    const char* typeName() const override { return "Featured"; }

    // The back key: reported as a skip, then SKIP and CLOSE.
    void unload();

    const std::string& collectionName() const { return _collection; }
    const std::vector<WebApi::Panel>& panels() const { return _panels; }
    int currentIndex() const { return _currentIndex; }
    const Geometry& layout() const { return _geo; }
    // The resting x of the strip for panel `index`, in the panel area's space.
    double restingX(int index) const { return -double(index) * _geo.panelW; }

    std::shared_ptr<Shape> shield;
    std::shared_ptr<Sprite> card;
    std::shared_ptr<Sprite> holder; // the panel area
    std::shared_ptr<Sprite> strip;  // panels side by side, moved by the swipe
    std::shared_ptr<Shape> masker;  // the panel area's clip
    std::shared_ptr<Sprite> dots;
    std::shared_ptr<MovieClip> btnCapture;
    std::shared_ptr<TextField> label;
    std::shared_ptr<MovieClip> btnSkip;

protected:
    void onStageChanged(Stage* stage) override;

private:
    void buildCard(const std::string& labelText, Controller& controller);
    void onPanels(Expected<std::string> reply);
    void loadNextPicture();
    void placeDots();
    void showCurrentDot();
    void setScoutEnabled(bool enabled);
    void onStripDown(TouchEvent& e);
    void onRelease();
    void sample();
    void scout();
    void skip();

    Model& _model;
    std::string _collection;
    Requests _requests;
    Subscription _panelsReply;
    Geometry _geo;
    std::vector<WebApi::Panel> _panels;
    std::vector<std::shared_ptr<Loader>> _pictures;
    size_t _nextPicture = 0;
    int _currentIndex = 0;
    bool _closed = false;

    // Swipe state: the latest and the previous sample of the finger (stage x, loop ms).
    bool _following = false;
    double _latestX = 0, _latestT = 0, _previousX = 0, _previousT = 0;
    Subscription _frameSub, _upSub, _downSub, _captureTap, _skipTap, _pictureDone, _pictureFail;
};

} // namespace veluna
