#pragma once
// The getting-started prompt, shown at launch over everything until the user leaves it: the
// launch picture stretched over the screen, the tips card centred on it, and two buttons in a row
// near the foot of the screen. `btnHide` stores "selected" in the store "prompt" (later launches
// open on the featured landing); `btnSkip` stores "unselected" (the prompt comes back). Both then
// send SKIP. On first run "unselected" is stored at creation.

#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Controller;
class Model;

class GettingStarted : public Sprite {
public:
    static constexpr const char* SKIP = "skip";
    static constexpr const char* SELECTED = "selected";
    static constexpr const char* UNSELECTED = "unselected";

    // `kind` is kept and has no effect (the view passes "landing").
    GettingStarted(const std::string& kind, Model& model, Controller& controller);
    const char* typeName() const override { return "GettingStarted"; }

    // The launch picture's packaged path for the model's project and screen shape.
    static std::string launchPicture(const Model& model);
    // The panel size of the featured landing and the prompt, for a screen `screenWidth` wide.
    static void panelSize(double screenWidth, int& w, int& h);

    const std::string& promptKind() const { return _kind; }

    std::shared_ptr<Loader> bg;
    std::shared_ptr<Shape> shield;
    std::shared_ptr<MovieClip> tips;
    std::shared_ptr<MovieClip> btnHide;
    std::shared_ptr<MovieClip> btnSkip;

private:
    void choose(const char* value, const char* action);

    std::string _kind;
    Model& _model;
    double _width = 0, _height = 0;
    Subscription _bgLoaded, _hideTap, _skipTap;
};

} // namespace veluna
