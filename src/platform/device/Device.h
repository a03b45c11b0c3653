#pragma once
// The device services the app takes from the platform: screen, DPI and manufacturer text; the
// asynchronous device-information answer; lifecycle notifications; the back key; keeping awake; the
// native alert; network status; the share sheet and the web browser; clock, random numbers and the
// capability text. One instance per process (`instance()`); a backend configures it from the device
// profile before the app starts, and feeds it the platform's happenings (focus, keys, taps on the
// alert). Everything runs on the loop's thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/EventDispatcher.h"
#include "platform/device/DeviceProfile.h"
#include "platform/device/NativeAlert.h"
#include "platform/device/ShareRequest.h"

namespace veluna {

class Device : public EventDispatcher {
public:
    // Lifecycle announcements (no payload).
    static constexpr const char* EXITING = "exiting";
    static constexpr const char* ACTIVATE = "activate";
    static constexpr const char* DEACTIVATE = "deactivate";
    // The device-information answer; data is {"sdkVersion": text, "osVersion": text}.
    static constexpr const char* DEVICE_INFO = "deviceInfo";
    // Network status changed; data is the new status (boolean).
    static constexpr const char* NETWORK_CHANGE = "networkChange";
    // The alert shown changed (shown, answered, replaced by the next one); backends redraw.
    static constexpr const char* ALERT_CHANGE = "alertChange";

    // Loop time between the request and the device-information answer.
    static constexpr double DEVICE_INFO_DELAY_MS = 50.0;

    // How the share sheet and the web browser are served: recorded only (headless runs, tests), or
    // recorded and handed to the desktop's helpers.
    enum class ExternalMode { Record, Launch };

    static Device& instance();
    // Replaces the instance with a fresh one for the profile (start of a run, or a test).
    static Device& reset(const DeviceProfile& profile);

    const DeviceProfile& profile() const { return _profile; }
    int screenWidth() const { return _profile.width; }
    int screenHeight() const { return _profile.height; }
    int dpi() const { return _profile.dpi; }
    const std::string& manufacturer() const { return _profile.manufacturer; }

    // Answers later, through the loop, with DEVICE_INFO. `debug` asks for diagnostic output; none
    // is produced.
    void requestDeviceInfo(bool debug = false);

    // Lifecycle, fed by the backend. Activate and deactivate are announced only on a change; exit
    // is announced every time it is reported (the app decides what a repeat means).
    void notifyActivate();
    void notifyDeactivate();
    void notifyExit();
    bool isActive() const { return _active; }
    // Leaving the app: announces EXITING, then asks the backend to stop.
    void exitApp();
    void setQuitHandler(std::function<void()> handler) { _quitHandler = std::move(handler); }

    // The back key goes to the key target (the display surface) as a cancellable KEY_DOWN; unless
    // a listener prevents it, the app is left. Returns true when the default action ran.
    void setKeyTarget(EventDispatcher* target) { _keyTarget = target; }
    bool pressBackKey();
    // How many back-key presses reached the key target, and how many of them it prevented.
    int backKeyPresses() const { return _backKeyPresses; }
    int backKeysPrevented() const { return _backKeysPrevented; }

    void setKeepAwake(bool on) { _keepAwake = on; }
    bool keepAwake() const { return _keepAwake; }

    // One alert at a time; an alert requested while another is shown waits for it to be answered.
    void showAlert(const std::string& title, const std::string& message,
                   std::vector<std::string> buttons, std::function<void(int)> onPress);
    const NativeAlert* currentAlert() const;
    // Answers the shown alert as if its button at `index` (0 for the first) was tapped. Returns
    // false when no alert is shown or it has no such button.
    bool pressAlertButton(int index);

    bool isNetworkUp() const { return _networkUp; }
    void setNetworkUp(bool up);

    void setExternalMode(ExternalMode mode) { _externalMode = mode; }
    ExternalMode externalMode() const { return _externalMode; }
    bool isShareSupported() const { return true; }
    void share(const ShareRequest& request);
    const std::vector<ShareRequest>& shares() const { return _shares; }
    // Desktop hand-off of a share (the backend encodes the picture and starts the mail helper).
    void setShareHandler(std::function<void(const ShareRequest&)> h) {
        _shareHandler = std::move(h);
    }
    // Opens an address in the system web browser. Only http and https addresses are opened; others
    // are refused (and not recorded). Returns whether it was accepted.
    bool openUrl(const std::string& url);
    const std::vector<std::string>& openedUrls() const { return _openedUrls; }
    static bool isWebAddress(const std::string& url);

    // Milliseconds since the app started, on the loop's clock.
    double getTimer() const;
    // Milliseconds since the Unix epoch: the wall clock at start plus the loop's time.
    double currentTimeMs() const;
    // A real number in [0, 1).
    double random();
    void seedRandom(uint64_t seed) { _rng.seed(seed); }
    // The runtime's own description of its capabilities and version.
    std::string capabilities() const;

private:
    explicit Device(DeviceProfile profile);
    void alertChanged();

    DeviceProfile _profile;
    bool _active = true;
    bool _keepAwake = false;
    bool _networkUp = true;
    ExternalMode _externalMode = ExternalMode::Record;
    EventDispatcher* _keyTarget = nullptr;
    int _backKeyPresses = 0;
    int _backKeysPrevented = 0;
    std::function<void()> _quitHandler;
    std::function<void(const ShareRequest&)> _shareHandler;
    std::deque<NativeAlert> _alerts;
    std::vector<ShareRequest> _shares;
    std::vector<std::string> _openedUrls;
    std::vector<Subscription> _pendingAnswers;
    double _startWallMs = 0;
    double _startLoopMs = 0;
    std::mt19937_64 _rng;
    std::uniform_real_distribution<double> _unit{0.0, 1.0};
};

} // namespace veluna
