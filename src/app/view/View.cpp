#include "app/view/View.h"

#include "app/model/Model.h"

namespace veluna {

View::View(Model& model, Controller& controller, Stage& stage)
    : _model(model), _controller(controller), _stage(stage) {
    const Rect& r = _model.screenRect;
    _bg = std::make_shared<Shape>();
    _bg->name = "bg";
    _bg->graphics.beginFill(0xFFFFFF, 1.0);
    _bg->graphics.drawRect(0, 0, r.width + 2 * r.x, r.height + 2 * r.y);
    _bg->graphics.endFill();
    addChild(_bg);
}

} // namespace veluna
