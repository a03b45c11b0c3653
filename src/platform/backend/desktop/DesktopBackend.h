#pragma once
// Runs the app in an SDL2 window on the real clock: the device screen scaled to fit the desktop,
// the mouse as the finger (device-pixel coordinates), Escape or Backspace as the back key, window
// focus as activate / deactivate, closing the window as leaving the app. Every display tick the
// stage (and the platform's alert above it) is rendered into a picture and shown through the
// window presenter (WindowPresenter.h).

#include <memory>
#include <string>

#include "platform/backend/AppHooks.h"
#include "platform/backend/DeviceScreen.h"
#include "platform/backend/LaunchOptions.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"

namespace veluna {

class WindowPresenter;

class DesktopBackend {
public:
    explicit DesktopBackend(const DeviceProfile& profile);
    ~DesktopBackend();
    DesktopBackend(const DesktopBackend&) = delete;
    DesktopBackend& operator=(const DesktopBackend&) = delete;

    // True when a display can be used: DISPLAY (or WAYLAND_DISPLAY) is set and SDL's video starts.
    static bool displayAvailable();

    // Opens the window; false with a message when it cannot.
    bool open(std::string* error);
    void start(const AppHooks& hooks);
    // Runs until the app is left. Returns the exit code.
    int run(const LaunchOptions& options);

    EventLoop& loop() { return _loop; }
    DeviceScreen& screen() { return *_screen; }

private:
    void pumpEvents();
    void present();
    bool saveWindowFrame(const std::string& path);

    EventLoop _loop;
    Device& _device;
    std::unique_ptr<DeviceScreen> _screen;
    std::shared_ptr<Node> _app;
    std::shared_ptr<BitmapData> _frame; // the window's picture, of the window's size
    double _frameScale = 1.0;
    std::unique_ptr<WindowPresenter> _presenter;
    bool _mouseDown = false;
    bool _sdlStarted = false;
};

} // namespace veluna
