#pragma once
// Hold to compare on the try-on screen: a finger held on the tracked face for more than HOLD_MS
// shows the camera picture without the makeup, with a short "Before" label at the top of the
// screen, until the finger lifts; the accessories stay on. A shorter touch is left alone, so a
// tap on the face keeps its meaning. Starting a comparison reports "Select Try-On Compare".
//
// It watches the stage's touches (they bubble to it from whatever lies under the finger) and
// starts only for a touch on the try-on layer or on what lies under it, inside the box of the
// face's landmarks.

#include <memory>

#include "platform/core/Subscription.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

namespace veluna {

class ExampleFaceTrackingAndroid;
class Model;

class HoldToCompare {
public:
    static constexpr double HOLD_MS = 400.0;
    static constexpr const char* LABEL_TEXT = "Before";
    static constexpr const char* ACTION = "Select Try-On Compare";

    // `tracking` is the try-on layer (its compositor carries the makeup); the label is
    // `labelHeight` device pixels high, its top `labelTop` pixels below the screen's top.
    HoldToCompare(Model& model, Stage& stage, ExampleFaceTrackingAndroid& tracking,
                  double labelHeight, double labelTop);
    ~HoldToCompare();
    HoldToCompare(const HoldToCompare&) = delete;
    HoldToCompare& operator=(const HoldToCompare&) = delete;

    bool comparing() const { return _comparing; }
    const std::shared_ptr<Sprite>& label() const { return _label; }

private:
    void onDown(Event& e);
    void start();
    void stop();

    Model& _model;
    Stage& _stage;
    ExampleFaceTrackingAndroid& _tracking;
    std::shared_ptr<Sprite> _label;
    Subscription _down, _up, _timer;
    bool _comparing = false;
};

} // namespace veluna
