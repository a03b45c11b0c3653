#pragma once
// The help overlay: callout pictures laid over the live screen next to the controls they explain,
// one set for the capture screen and one for the try-on screen, both hidden until load() picks
// one. Any completed tap on the overlay sends CLOSE. A new overlay is made for each opening, so
// the callouts follow the controls as they are at that moment.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Controller;
class Model;

class Help : public Sprite {
public:
    static constexpr const char* CLOSE = "close";

    // The controls the callouts point at; any of them may be absent.
    struct Anchors {
        const Node* btnOptions = nullptr;
        const Node* btnScout = nullptr;
        // The product bar, its scan button, and whether its try-on page is shown.
        const Node* productBar = nullptr;
        const Node* btnStart = nullptr;
        // The capture page's white reference button.
        const Node* btnWhite = nullptr;
        bool productPageVisible = false;
        const Node* slider = nullptr;
        // Moves the capture screen's sampling target to the centre of the screen.
        std::function<void()> centreTarget;
    };

    Help(Model& model, Controller& controller, Anchors anchors);
    const char* typeName() const override { return "Help"; }

    // "capture" or "faceTracking" shows that set; any other mode shows none.
    void load(const std::string& mode);

    std::shared_ptr<Shape> shield;
    std::shared_ptr<Sprite> capture;
    std::shared_ptr<Sprite> faceTracking;

private:
    void layOut(Sprite& set, bool tryOn);
    // The white reference's callout, above its button (absent without the button).
    void placeWhiteCallout(Sprite& set, double barTop);

    Model& _model;
    Controller& _controller;
    Anchors _anchors;
    double _width = 0, _height = 0;
    double _scale = 1;
    Subscription _tap;
};

} // namespace veluna
