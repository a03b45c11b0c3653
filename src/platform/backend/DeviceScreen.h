#pragma once
// What both backends show: the Stage holding the app, with the platform's alert drawn above it.
// Raw touches in device pixels come in here; while an alert is shown they go to the alert (a press
// and release on the same button answers it) and never reach the app; otherwise they go to the
// input manager (or a sink set in its place). Rendering draws the stage, then the alert, into one
// picture.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/backend/AlertOverlay.h"
#include "platform/core/Expected.h"
#include "platform/core/Subscription.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"

namespace veluna {

class Device;

class DeviceScreen {
public:
    using TouchSink = std::function<void(TouchPhase, double x, double y)>;

    // Sizes the stage from the device's profile and follows its alerts.
    explicit DeviceScreen(Device& device);
    ~DeviceScreen();
    DeviceScreen(const DeviceScreen&) = delete;
    DeviceScreen& operator=(const DeviceScreen&) = delete;

    Stage& stage() { return *_stage; }
    const std::shared_ptr<Stage>& stagePtr() const { return _stage; }
    int width() const { return _stage->stageWidth(); }
    int height() const { return _stage->stageHeight(); }
    AlertOverlay& alert() { return _alert; }

    InputManager& input() { return *_input; }
    void setTouchSink(TouchSink sink) { _sink = std::move(sink); }
    void touch(TouchPhase phase, double x, double y);

    // Renders into `frame` (resized to the screen when it differs).
    void render(std::shared_ptr<BitmapData>& frame);
    // Renders the screen drawn `scale` times its size into `frame`, which keeps its own size (a
    // window smaller than the device screen is drawn at its own resolution).
    void renderScaled(BitmapData& frame, double scale);
    std::shared_ptr<BitmapData> snapshot();
    Expected<void> savePng(const std::string& path);
    // The tree dump, with the platform's recorded state under "device".
    nlohmann::json dump() const;
    // A node of the app's tree or of the alert ("alert", "alert/button1"); nullptr when none.
    Node* find(const std::string& query);

private:
    Device& _device;
    std::shared_ptr<Stage> _stage;
    AlertOverlay _alert;
    std::unique_ptr<InputManager> _input;
    TouchSink _sink;
    int _alertPressed = -1;
    Subscription _alertSub;
};

} // namespace veluna
