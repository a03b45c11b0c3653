#pragma once
// The full-screen busy animation the main view shows during waits: a translucent backdrop and the
// animation centred on the screen. While shown it plays frames 1 to 25 once and then repeats 12 to
// 25, one frame per display tick; shown again after being hidden, it starts from frame 1.

#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Controller;
class Model;

class LoadingAnim : public Sprite {
public:
    static constexpr const char* ART = "share/loading.svg";
    static constexpr int INTRO_FIRST = 1, LOOP_FIRST = 12, LOOP_LAST = 25;
    // The animation is this share of the screen's shorter side wide.
    static constexpr double ANIM_SHARE = 0.22;
    static constexpr uint32_t BG_COLOR = 0x3D1733;
    static constexpr double BG_ALPHA = 0.45;

    // Created hidden.
    LoadingAnim(const Model& model, const Controller& controller);
    ~LoadingAnim() override;
    const char* typeName() const override { return "LoadingAnim"; }

    // The frame after `frame` in the play order.
    static int nextFrame(int frame);
    // One display tick: the next frame while shown.
    void tick();

    const std::shared_ptr<Shape>& bg() const { return _bg; }
    const std::shared_ptr<MovieClip>& anim() const { return _anim; }

private:
    std::shared_ptr<Shape> _bg;
    std::shared_ptr<MovieClip> _anim;
    bool _wasShown = false;
    Subscription _frameSub;
};

} // namespace veluna
