#pragma once
// The top bar: the menu button at the left edge, the title of the current activity in the middle
// and the help button at the right edge (a close button shares that place, hidden). Full screen
// width, Model::navHeight inches high, at the top of the screen.

#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"

namespace veluna {

class Controller;
class Model;

class TopNav : public Sprite {
public:
    static constexpr const char* SLIDE_MENU = "slideMenu";
    static constexpr const char* HELP_TOGGLE = "helpToggle";
    static constexpr const char* MAKEUP_TOGGLE = "makeupToggle";
    static constexpr const char* CLOSE = "close";

    TopNav(Model& model, Controller& controller);
    ~TopNav() override;
    const char* typeName() const override { return "TopNav"; }

    // The view closed the help overlay: reports the close and returns the help button to look 1.
    void closeHelp();

    double barWidth() const { return _width; }
    double barHeight() const { return _height; }

    std::shared_ptr<Shape> bg;
    std::shared_ptr<Shape> border;
    std::shared_ptr<MovieClip> btnHamburger;
    std::shared_ptr<MovieClip> btnHelp;
    std::shared_ptr<MovieClip> btnClose;
    std::shared_ptr<Sprite> currentCategory;
    std::shared_ptr<TextField> section;

private:
    void setTitle(const std::string& title);

    Model& _model;
    double _width = 0;
    double _height = 0;
    Subscription _hamburgerTap, _helpTap, _closeTap;
};

} // namespace veluna
