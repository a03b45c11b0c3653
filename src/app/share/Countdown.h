#pragma once
// The photo countdown over the live try-on: 3, 2 and 1 at one-second steps, then a white flash
// that rises to full opacity in 0.1 s, then the complete event. A full-screen transparent layer
// takes every touch while it runs. Removing the countdown (or destroying it) stops it: no complete
// event comes afterwards.

#include <memory>

#include "platform/core/Subscription.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"

namespace veluna {

class Model;

class Countdown : public Sprite {
public:
    static constexpr const char* COMPLETE = "complete";
    static constexpr int START = 3;
    static constexpr double STEP_MS = 1000;
    static constexpr double FLASH_SECONDS = 0.1;
    // The counter is this share of the screen width wide.
    static constexpr double COUNTER_SHARE = 0.25;

    explicit Countdown(const Model& model);
    ~Countdown() override;
    const char* typeName() const override { return "Countdown"; }

    int number() const { return _number; }
    bool flashing() const { return _flashing; }

    const std::shared_ptr<Shape>& bg() const { return _bg; }
    const std::shared_ptr<Shape>& flash() const { return _flash; }
    const std::shared_ptr<Sprite>& counter() const { return _counter; }
    const std::shared_ptr<TextField>& seconds() const { return _seconds; }
    const std::shared_ptr<TextField>& secondsBack() const { return _secondsBack; }

private:
    void show(int number);
    void next();
    void startFlash();

    std::shared_ptr<Shape> _bg, _flash;
    std::shared_ptr<Sprite> _counter;
    std::shared_ptr<TextField> _seconds, _secondsBack;
    int _number = START;
    bool _flashing = false;
    Subscription _timer;
};

} // namespace veluna
