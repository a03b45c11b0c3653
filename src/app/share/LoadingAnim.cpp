#include "app/share/LoadingAnim.h"

#include <algorithm>
#include <filesystem>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"

namespace veluna {

LoadingAnim::LoadingAnim(const Model& model, const Controller& controller) {
    name = "loadingAnim";
    visible = false;
    const double w = model.screenRect.width + 2 * model.screenRect.x;
    const double h = model.screenRect.height + 2 * model.screenRect.y;
    _bg = make<Shape>();
    _bg->name = "bg";
    _bg->graphics.beginFill(BG_COLOR, BG_ALPHA);
    _bg->graphics.drawRect(0, 0, w, h);
    _bg->graphics.endFill();
    addChild(_bg);

    std::shared_ptr<MovieClip> art = Artwork::load(Artwork::path(controller, model, ART), "");
    if (art) _anim = std::dynamic_pointer_cast<MovieClip>(art->findByName("anim"));
    if (!_anim) _anim = make<MovieClip>();
    _anim->removeFromParent();
    _anim->name = "anim";
    _anim->mouseEnabled = false;
    const double artW = art && art->artworkWidth() > 0 ? art->artworkWidth() : 120;
    const double artH = art && art->artworkHeight() > 0 ? art->artworkHeight() : 120;
    const double scale = std::min(w, h) * ANIM_SHARE / artW;
    _anim->setScale(scale);
    _anim->setPosition((w - artW * scale) / 2, (h - artH * scale) / 2);
    _anim->gotoAndStop(INTRO_FIRST);
    addChild(_anim);

    if (EventLoop* loop = EventLoop::instanceIfAny()) _frameSub = loop->onFrame([this] { tick(); });
}

LoadingAnim::~LoadingAnim() = default;

int LoadingAnim::nextFrame(int frame) {
    // 24 gives 25, 25 gives 12, and a frame outside 1 to 25 gives 1.
    if (frame < INTRO_FIRST || frame >= LOOP_LAST)
        return frame == LOOP_LAST ? LOOP_FIRST : INTRO_FIRST;
    return frame + 1;
}

void LoadingAnim::tick() {
    if (!visible) {
        _wasShown = false;
        return;
    }
    // The first tick after showing only rewinds, so frame 1 gets its own tick before `nextFrame`
    // moves on.
    if (!_wasShown) {
        _wasShown = true;
        _anim->gotoAndStop(INTRO_FIRST);
        return;
    }
    _anim->gotoAndStop(nextFrame(_anim->currentFrame()));
}

} // namespace veluna
