#include "platform/backend/DeviceScreen.h"

#include "platform/backend/NodeQuery.h"
#include "platform/backend/TreeDump.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Renderer.h"

namespace veluna {

DeviceScreen::DeviceScreen(Device& device)
    : _device(device), _stage(make<Stage>(device.screenWidth(), device.screenHeight(), 0x000000)),
      _alert(device.screenWidth(), device.screenHeight(), device.dpi()),
      _input(std::make_unique<InputManager>(_stage, device.dpi())) {
    _device.setKeyTarget(_stage.get());
    // The subscription reports only later changes, so an alert that is already up must be shown
    // here.
    _alert.show(_device.currentAlert());
    _alertSub = _device.on(Device::ALERT_CHANGE, [this] {
        // A press begun on the previous dialog must not count as a press on a button of the new
        // one.
        _alertPressed = -1;
        _alert.show(_device.currentAlert());
    });
}

// The device was handed a raw pointer to the stage, so it is withdrawn before this object lets the
// stage go.
DeviceScreen::~DeviceScreen() { _device.setKeyTarget(nullptr); }

void DeviceScreen::touch(TouchPhase phase, double x, double y) {
    if (_alert.shown()) {
        // Modal: the app sees nothing while the dialog is up.
        if (phase == TouchPhase::Down) {
            _alertPressed = _alert.buttonAt(x, y);
        } else if (phase == TouchPhase::Up) {
            int pressed = std::exchange(_alertPressed, -1);
            if (pressed >= 0 && pressed == _alert.buttonAt(x, y)) _device.pressAlertButton(pressed);
        } else if (phase == TouchPhase::Leave) {
            _alertPressed = -1;
        }
        return;
    }
    if (_sink) {
        _sink(phase, x, y);
        return;
    }
    EventLoop* loop = EventLoop::instanceIfAny();
    double t = loop ? loop->now() : 0.0;
    switch (phase) {
    case TouchPhase::Down: _input->touchDown(0, x, y, t); break;
    case TouchPhase::Move: _input->touchMove(0, x, y, t); break;
    case TouchPhase::Up: _input->touchUp(0, x, y, t); break;
    case TouchPhase::Leave: _input->touchLeave(0, t); break;
    }
}

void DeviceScreen::render(std::shared_ptr<BitmapData>& frame) {
    if (!frame || frame->width() != width() || frame->height() != height())
        frame = BitmapData::create(width(), height(), Transparency::Opaque, 0xFF000000);
    Renderer::render(*_stage, *frame);
    if (_alert.shown()) Renderer::render(*_alert.root(), *frame);
}

void DeviceScreen::renderScaled(BitmapData& frame, double scale) {
    Renderer::Options options;
    options.scale = scale;
    Renderer::render(*_stage, frame, options);
    if (_alert.shown()) Renderer::render(*_alert.root(), frame, options);
}

std::shared_ptr<BitmapData> DeviceScreen::snapshot() {
    // Starting from null makes render allocate, so each snapshot has its own bitmap.
    std::shared_ptr<BitmapData> frame;
    render(frame);
    return frame;
}

Expected<void> DeviceScreen::savePng(const std::string& path) {
    auto frame = snapshot();
    return ImageCodec::saveFile(*frame, path);
}

nlohmann::json DeviceScreen::dump() const {
    nlohmann::json j = TreeDump::screen(*_stage, _device.currentAlert(), _alert.root().get());
    nlohmann::json d;
    d["profile"] = _device.profile().name;
    // A brace list becomes a JSON object only when every element is a pair starting with a string,
    // so this is a two-number array while "backKeys" below is an object.
    d["screen"] = {_device.screenWidth(), _device.screenHeight()};
    d["dpi"] = _device.dpi();
    d["network"] = _device.isNetworkUp();
    d["active"] = _device.isActive();
    d["keepAwake"] = _device.keepAwake();
    d["backKeys"] = {{"pressed", _device.backKeyPresses()},
                     {"prevented", _device.backKeysPrevented()}};
    nlohmann::json shares = nlohmann::json::array();
    for (const auto& s : _device.shares()) {
        // A share without an image gets a null "picture" instead of a width and height pair.
        shares.push_back(
            {{"subject", s.subject},
             {"message", s.message},
             {"hasImage", s.image != nullptr},
             {"picture", s.image ? nlohmann::json::array({s.image->width(), s.image->height()})
                                 : nlohmann::json()},
             {"anchor", {s.anchorX, s.anchorY}}});
    }
    d["shares"] = std::move(shares);
    d["openedUrls"] = _device.openedUrls();
    j["device"] = std::move(d);
    return j;
}

Node* DeviceScreen::find(const std::string& query) {
    if (_alert.shown()) {
        if (query == "alert" || query == "Alert") return _alert.root().get();
        if (query.rfind("alert/", 0) == 0) return NodeQuery::find(*_alert.root(), query.substr(6));
    }
    return NodeQuery::find(*_stage, query);
}

} // namespace veluna
