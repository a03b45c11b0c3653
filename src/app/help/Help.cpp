#include "app/help/Help.h"

#include <algorithm>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {
// Centre of a node's bounds in the overlay's (the screen's) space.
Point centreOf(const Node& n) {
    Rect b = n.getBounds(nullptr);
    return {b.x + b.width / 2, b.y + b.height / 2};
}
} // namespace

Help::Help(Model& model, Controller& controller, Anchors anchors)
    : _model(model), _controller(controller), _anchors(std::move(anchors)) {
    const Rect& r = model.screenRect;
    // The margin before the rectangle is counted on both sides to get the full screen: x 20 and
    // width 600 give 640.
    _width = r.width + 2 * r.x;
    _height = r.height + 2 * r.y;

    shield = make<Shape>();
    shield->name = "shield";
    shield->graphics.beginFill(0x3D1733, 0.55);
    shield->graphics.drawRect(0, 0, _width, _height);
    shield->graphics.endFill();
    addChild(shield);
    // The shield is a drawing; the overlay itself takes the taps over it.
    graphics.beginFill(0x000000, 0.0);
    // The fill has zero alpha and serves only to give the overlay an area that can be tapped.
    graphics.drawRect(0, 0, _width, _height);
    graphics.endFill();

    capture = make<Sprite>();
    capture->name = "capture";
    faceTracking = make<Sprite>();
    faceTracking->name = "faceTracking";
    for (auto* set : {&capture, &faceTracking}) {
        (*set)->visible = false;
        (*set)->mouseEnabled = (*set)->mouseChildren = false;
        addChild(*set);
    }
    // layOut reads _width and _height, so they must be set before this.
    layOut(*capture, false);
    layOut(*faceTracking, true);

    _tap = on(TouchEvent::TAP, [this] { dispatch(CLOSE); });
}

void Help::layOut(Sprite& set, bool tryOn) {
    auto art = [&](const char* name) {
        return Artwork::load(
            Artwork::path(_controller, _model, std::string("help/") + name + ".svg"), name);
    };
    double nav = _controller.inchesToPixels(_model.navHeight);
    double swatch = _controller.inchesToPixels(_model.swatchSize);

    // Every callout takes the scale that makes `cosmetics` one swatch size high.
    auto cosmetics = art("cosmetics");
    if (cosmetics->artworkHeight() > 0) _scale = swatch / cosmetics->artworkHeight();
    auto place = [&](const std::shared_ptr<MovieClip>& c, double x, double y) {
        c->setScale(_scale);
        c->setPosition(x, y);
        set.addChild(c);
    };
    place(cosmetics, nav / 2, nav / 2);

    // The scroller callout's right edge sits 1.33 swatch sizes in from the right.
    auto scroller = art("scroller");
    place(scroller, _width - 1.33 * swatch - scroller->artworkWidth() * _scale, _height / 4);

    // On the capture screen the product bar's three buttons sit right above the camera button,
    // so its card goes beside the button, in the bar, instead of over them.
    auto options = art(tryOn ? "options" : "switch");
    if (_anchors.btnOptions) {
        Point p = centreOf(*_anchors.btnOptions);
        place(options, p.x, p.y);
    } else {
        place(options, _width * 0.9, _height - nav / 2);
    }

    if (!tryOn) {
        place(art("loupe"), _width / 2, _height / 2);
        auto capture = art("capture");
        double top = _anchors.productBar ? _anchors.productBar->getBounds(nullptr).y
                                         : _height - nav - swatch;
        double x = _anchors.btnStart ? centreOf(*_anchors.btnStart).x : _width / 4;
        place(capture, x, top);
        placeWhiteCallout(set, top);
        return;
    }

    auto scout = art("scout");
    if (_anchors.btnScout) {
        Point p = centreOf(*_anchors.btnScout);
        place(scout, p.x, p.y);
    } else {
        place(scout, _width * 0.1, _height - nav / 2);
    }
    auto slider = art("slider");
    auto product = art("product");
    if (_anchors.productPageVisible) {
        // The product callout points at the heart and buy column from above; the slider's at
        // the knob, its card kept on the screen, and drawn over the product's.
        if (_anchors.productBar) {
            Rect p = _anchors.productBar->getBounds(nullptr);
            double x = p.x + p.height / 4;
            if (auto heart = _anchors.productBar->findByName("productFavorite"))
                x = centreOf(*heart).x;
            place(product, x, p.y);
        }
        if (_anchors.slider) {
            Rect s = _anchors.slider->getBounds(nullptr);
            double x = s.x + s.width / 2;
            if (auto knob = _anchors.slider->findByName("dragger")) x = centreOf(*knob).x;
            const double right = _width - slider->artworkWidth() * _scale;
            place(slider, std::min(x, right), s.y);
        }
    } else {
        // Nothing is applied yet: neither the slider nor the product is explained.
        place(slider, 0, 0);
        place(product, 0, 0);
        slider->visible = product->visible = false;
    }
}

void Help::placeWhiteCallout(Sprite& set, double barTop) {
    if (!_anchors.btnWhite) return;
    auto white = Artwork::load(Artwork::path(_controller, _model, "help/white.svg"), "white");
    white->setScale(_scale);
    white->setPosition(centreOf(*_anchors.btnWhite).x, barTop);
    set.addChild(white);
}

// Call this once per overlay: it reveals a set and never hides the other one.
void Help::load(const std::string& mode) {
    if (mode == "capture") {
        if (_anchors.centreTarget) _anchors.centreTarget();
        // The cast gives null when the child is absent or is no MovieClip, and the frame change is
        // then skipped.
        if (auto loupe = std::dynamic_pointer_cast<MovieClip>(capture->getChildByName("loupe")))
            loupe->gotoAndStop(2);
        capture->visible = true;
    } else if (mode == "faceTracking") {
        faceTracking->visible = true;
    }
}

} // namespace veluna
