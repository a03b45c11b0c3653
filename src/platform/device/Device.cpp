#include "platform/device/Device.h"

#include <cctype>
#include <chrono>

#include "platform/core/EventLoop.h"
#include "platform/core/Value.h"
#include "platform/device/ExternalLauncher.h"
#include "platform/device/KeyboardEvent.h"

namespace veluna {

namespace {
std::unique_ptr<Device>& slot() {
    static std::unique_ptr<Device> device;
    return device;
}

double loopNow() {
    if (EventLoop* loop = EventLoop::instanceIfAny()) return loop->now();
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

// Percent-encodes what would break the key=value&... form of the capability text.
std::string encode(const std::string& s) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            // The unsigned byte splits into two hex digits: a space, 0x20, gives "%20". With a
            // signed char, bytes from 0x80 up would index before the table.
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}
} // namespace

Device::Device(DeviceProfile profile) : _profile(std::move(profile)) {
    using namespace std::chrono;
    // The wall clock is read once, next to the loop time. currentTimeMs() adds elapsed loop time
    // to it, so later adjustments of the system clock do not make it jump.
    _startWallMs = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    _startLoopMs = loopNow();
    _rng.seed(std::random_device{}());
}

Device& Device::instance() {
    auto& d = slot();
    // DEFAULT_NAME must stay in the profile table, since the result of find is dereferenced
    // unchecked.
    if (!d) d.reset(new Device(*DeviceProfile::find(DeviceProfile::DEFAULT_NAME)));
    return *d;
}

Device& Device::reset(const DeviceProfile& profile) {
    // Destroys the previous device, so references from instance() end here and have to be fetched
    // again. Its pending answers are cancelled with it.
    slot().reset(new Device(profile));
    return *slot();
}

void Device::requestDeviceInfo(bool /*debug*/) {
    EventLoop* loop = EventLoop::instanceIfAny();
    auto answer = [this] {
        Value info = Value::dict();
        info.set("sdkVersion", std::to_string(_profile.sdkLevel));
        info.set("osVersion", _profile.osVersion);
        dispatch(DEVICE_INFO, info);
    };
    if (!loop) {
        answer();
        return;
    }
    // Finished answers stay as inactive subscriptions; drop them so repeated requests don't pile
    // up.
    std::erase_if(_pendingAnswers, [](const Subscription& s) { return !s.active(); });
    _pendingAnswers.push_back(loop->setTimeout(DEVICE_INFO_DELAY_MS, answer));
}

void Device::notifyActivate() {
    if (_active) return;
    _active = true;
    dispatch(ACTIVATE);
}

void Device::notifyDeactivate() {
    if (!_active) return;
    _active = false;
    dispatch(DEACTIVATE);
}

void Device::notifyExit() { dispatch(EXITING); }

void Device::exitApp() {
    notifyExit();
    if (_quitHandler) _quitHandler();
    else if (EventLoop* loop = EventLoop::instanceIfAny()) loop->quit();
}

bool Device::pressBackKey() {
    KeyboardEvent key(KeyboardEvent::KEY_DOWN, KeyboardEvent::BACK);
    // With no key target set, the device itself receives the key, so its own listeners can still
    // prevent the exit.
    EventDispatcher* target = _keyTarget ? _keyTarget : this;
    ++_backKeyPresses;
    if (!target->dispatch(key)) {
        ++_backKeysPrevented;
        return false;
    }
    exitApp();
    return true;
}

void Device::showAlert(const std::string& title, const std::string& message,
                       std::vector<std::string> buttons, std::function<void(int)> onPress) {
    // An alert needs a button to be answered at all, and buttons past the second are dropped.
    if (buttons.empty()) buttons.emplace_back("OK");
    if (buttons.size() > 2) buttons.resize(2);
    _alerts.push_back({title, message, std::move(buttons), std::move(onPress)});
    // Only the first alert in the queue is on show. A later one changes nothing visible and is
    // announced when the one before it is answered.
    if (_alerts.size() == 1) alertChanged();
}

const NativeAlert* Device::currentAlert() const {
    return _alerts.empty() ? nullptr : &_alerts.front();
}

bool Device::pressAlertButton(int index) {
    if (_alerts.empty() || index < 0 || index >= static_cast<int>(_alerts.front().buttons.size()))
        return false;
    // The dialog closes before its callback runs, so the callback may show the next alert.
    auto callback = std::move(_alerts.front().onPress);
    _alerts.pop_front();
    alertChanged();
    if (callback) callback(index);
    return true;
}

void Device::alertChanged() { dispatch(ALERT_CHANGE); }

void Device::setNetworkUp(bool up) {
    if (up == _networkUp) return;
    _networkUp = up;
    dispatch(NETWORK_CHANGE, up);
}

void Device::share(const ShareRequest& request) {
    _shares.push_back(request);
    if (_externalMode == ExternalMode::Launch && _shareHandler) _shareHandler(request);
}

bool Device::isWebAddress(const std::string& url) {
    auto starts = [&](const char* prefix) {
        std::string p(prefix);
        if (url.size() <= p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7f) return false;
    return true;
}

bool Device::openUrl(const std::string& url) {
    if (!isWebAddress(url)) return false;
    _openedUrls.push_back(url);
    if (_externalMode == ExternalMode::Launch) ExternalLauncher::launch({"xdg-open", url});
    return true;
}

double Device::getTimer() const { return loopNow() - _startLoopMs; }

double Device::currentTimeMs() const { return _startWallMs + getTimer(); }

double Device::random() { return _unit(_rng); }

std::string Device::capabilities() const {
    // Any manufacturer text without "iOS" is reported as Android, including one set by an
    // override.
    std::string os = _profile.manufacturer.find("iOS") != std::string::npos ? "iOS" : "Android";
    // The runtime value is written already encoded, while profile texts go through encode: the
    // ipad2 profile gives os=iOS%208.4.1 and screen=768x1024.
    return "runtime=Veluna%20Platform%201.0&os=" + encode(os + " " + _profile.osVersion) +
           "&manufacturer=" + encode(_profile.manufacturer) +
           "&screen=" + std::to_string(_profile.width) + "x" + std::to_string(_profile.height) +
           "&dpi=" + std::to_string(_profile.dpi) + "&sdk=" + std::to_string(_profile.sdkLevel) +
           "&touch=t&camera=t&share=t&lang=en";
}

} // namespace veluna
