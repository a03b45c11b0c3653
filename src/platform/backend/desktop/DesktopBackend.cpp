#include "platform/backend/desktop/DesktopBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/backend/desktop/WindowPresenter.h"
#include "platform/device/ExternalLauncher.h"
#include "platform/device/SharedPhotos.h"
#include "platform/display/ImageCodec.h"

namespace veluna {

namespace {
// Share of the usable desktop the window may take at most.
constexpr double DESKTOP_SHARE = 0.9;
} // namespace

// The device is reset to the profile first, because DeviceScreen takes the stage's size from it.
// The quit handler captures `this`, so it must not stay on the device after this object is gone;
// the destructor takes it off.
DesktopBackend::DesktopBackend(const DeviceProfile& profile)
    : _loop(EventLoop::ClockMode::Real), _device(Device::reset(profile)) {
    _device.setExternalMode(Device::ExternalMode::Launch);
    _device.setQuitHandler([this] { _loop.quit(); });
    _device.setShareHandler([](const ShareRequest& r) {
        // The picture is kept as a new JPEG in the user's pictures folder, and the mail composer
        // is opened with it attached.
        std::vector<std::string> argv = {"xdg-email", "--subject", r.subject, "--body", r.message};
        if (r.image && !r.image->empty()) {
            Expected<std::vector<uint8_t>> jpeg = ImageCodec::encodeJpeg(*r.image);
            Expected<std::string> dir = SharedPhotos::picturesDir();
            // A failure of the encoding, of the folder lookup or of the saving all end up as an
            // error in `file`, so one check below covers them.
            Expected<std::string> file = dir && jpeg && !jpeg->empty()
                                             ? SharedPhotos::save(*dir, *jpeg, std::time(nullptr))
                                             : Expected<std::string>(Unexpected("no picture"));
            // Without a place to keep the picture the composer still opens, without it.
            if (file) {
                argv.emplace_back("--attach");
                argv.push_back(*file);
            }
        }
        ExternalLauncher::launch(argv);
    });
    _screen = std::make_unique<DeviceScreen>(_device);
}

DesktopBackend::~DesktopBackend() {
    _device.setQuitHandler(nullptr);
    _device.setShareHandler(nullptr);
    if (_app) _app->removeFromParent();
    _app.reset();
    _presenter.reset();
    if (_sdlStarted) SDL_Quit();
}

bool DesktopBackend::displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as not set.
    if ((!x || !*x) && (!wl || !*wl)) return false;
    // Video is started just for this question and stopped again below; open() starts it anew for
    // the window.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    bool ok = SDL_GetNumVideoDisplays() > 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

bool DesktopBackend::open(std::string* error) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    _sdlStarted = true;
    int w = _screen->width(), h = _screen->height();
    SDL_Rect usable{0, 0, w, h};
    SDL_GetDisplayUsableBounds(0, &usable);
    double scale = std::min({1.0, usable.w * DESKTOP_SHARE / w, usable.h * DESKTOP_SHARE / h});
    int ww = std::max(1, static_cast<int>(w * scale)),
        wh = std::max(1, static_cast<int>(h * scale));
    std::string title = "Veluna Mobile - " + _device.profile().name;
    _presenter = std::make_unique<WindowPresenter>();
    // The screen is drawn at the window's size: sharper and cheaper than drawn large and shrunk.
    if (!_presenter->open(title, {w, h}, {ww, wh}, {ww, wh}, WindowPresenter::Options{}, error))
        return false;
    _frame = BitmapData::create(ww, wh, Transparency::Opaque, 0xFF000000);
    _frameScale = double(ww) / double(w);
    SDL_DisableScreenSaver();
    return true;
}

void DesktopBackend::start(const AppHooks& hooks) {
    if (hooks.create) _app = hooks.create(_screen->stage());
}

void DesktopBackend::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: _device.exitApp(); return;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) _device.notifyActivate();
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) _device.notifyDeactivate();
            // What the window showed is gone: the next picture is shown even if unchanged.
            if ((e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
                _presenter)
                _presenter->invalidate();
            if (e.window.event == SDL_WINDOWEVENT_LEAVE && _mouseDown) {
                _mouseDown = false;
                _screen->touch(TouchPhase::Leave, 0, 0);
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.repeat == 0 &&
                (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_BACKSPACE ||
                 e.key.keysym.sym == SDLK_AC_BACK))
                _device.pressBackKey();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                _mouseDown = true;
                _screen->touch(TouchPhase::Down, e.button.x, e.button.y);
            }
            break;
        case SDL_MOUSEMOTION:
            if (_mouseDown) _screen->touch(TouchPhase::Move, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && _mouseDown) {
                _mouseDown = false;
                _screen->touch(TouchPhase::Up, e.button.x, e.button.y);
            }
            break;
        default: break;
        }
        if (_loop.quitting()) return;
    }
}

void DesktopBackend::present() {
    _screen->renderScaled(*_frame, _frameScale);
    // The renderer draws the whole screen; the presenter finds the rows that changed.
    _presenter->present(*_frame);
}

bool DesktopBackend::saveWindowFrame(const std::string& path) {
    std::shared_ptr<BitmapData> shot = _presenter->readWindow();
    return shot && ImageCodec::saveFile(*shot, path).ok();
}

int DesktopBackend::run(const LaunchOptions& options) {
    std::vector<Subscription> subs;
    subs.push_back(_loop.addPoller([this] { pumpEvents(); }));
    subs.push_back(_loop.onFrame([this] { present(); }));
    if (options.quitAfterMs >= 0) {
        subs.push_back(_loop.setTimeout(
            options.quitAfterMs,
            [] {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }));
    }
    if (options.backKeyAfterMs >= 0) {
        subs.push_back(_loop.setTimeout(
            options.backKeyAfterMs,
            [] {
                SDL_Event key{};
                key.type = SDL_KEYDOWN;
                key.key.state = SDL_PRESSED;
                key.key.keysym.sym = SDLK_ESCAPE;
                key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
                SDL_PushEvent(&key);
            }));
    }
    present();
    _loop.run();
    int code = 0;
    if (!options.screenshotOnQuit.empty() && !saveWindowFrame(options.screenshotOnQuit)) code = 1;
    if (!options.dumpOnQuit.empty()) {
        std::ofstream out(options.dumpOnQuit, std::ios::binary);
        out << _screen->dump().dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << "\n";
        if (!out.flush()) code = 1;
    }
    return code;
}

} // namespace veluna
