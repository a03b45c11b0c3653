#pragma once
// The main view: created once at the end of start-up with the model, the controller and the display
// surface, and shown on top of the root. It owns every screen and overlay of the app.

#include <memory>

#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

namespace veluna {

class Controller;
class Model;

class View : public Sprite {
public:
    View(Model& model, Controller& controller, Stage& stage);
    const char* typeName() const override { return "View"; }

    Model& model() const { return _model; }
    Controller& controller() const { return _controller; }

private:
    Model& _model;
    Controller& _controller;
    Stage& _stage;
    std::shared_ptr<Shape> _bg;
};

} // namespace veluna
