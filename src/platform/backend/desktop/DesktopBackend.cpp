#include "platform/backend/desktop/DesktopBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/device/ExternalLauncher.h"
#include "platform/device/SharedPhotos.h"
#include "platform/display/ImageCodec.h"

namespace veluna {

namespace {
// Share of the usable desktop the window may take at most.
constexpr double DESKTOP_SHARE = 0.9;
} // namespace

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
    if (_texture) SDL_DestroyTexture(_texture);
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_window) SDL_DestroyWindow(_window);
    if (_sdlStarted) SDL_Quit();
}

bool DesktopBackend::displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wl || !*wl)) return false;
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
    _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww,
                               wh, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!_window) {
        if (error) *error = SDL_GetError();
        return false;
    }
    _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED);
    if (!_renderer) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
    if (!_renderer) {
        if (error) *error = SDL_GetError();
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Letterboxed scaling; mouse coordinates arrive in device pixels.
    SDL_RenderSetLogicalSize(_renderer, w, h);
    _texture =
        SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!_texture) {
        if (error) *error = SDL_GetError();
        return false;
    }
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
            if (e.window.event == SDL_WINDOWEVENT_LEAVE && _mouseDown) {
                _mouseDown = false;
                _screen->touch(TouchPhase::Leave, 0, 0);
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.repeat == 0 &&
                (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_BACKSPACE ||
                 e.key.keysym.sym == SDLK_AC_BACK)) {
                _device.pressBackKey();
            }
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
    _screen->render(_frame);
    SDL_UpdateTexture(_texture, nullptr, _frame->data(), _frame->stride());
    SDL_SetRenderDrawColor(_renderer, 24, 18, 22, 255);
    SDL_RenderClear(_renderer);
    SDL_RenderCopy(_renderer, _texture, nullptr, nullptr);
    SDL_RenderPresent(_renderer);
}

bool DesktopBackend::saveWindowFrame(const std::string& path) {
    // Reads back what the window shows (at the window's size), drawn once more for the reading.
    SDL_SetRenderDrawColor(_renderer, 24, 18, 22, 255);
    SDL_RenderClear(_renderer);
    SDL_RenderCopy(_renderer, _texture, nullptr, nullptr);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(_renderer, &w, &h);
    if (w <= 0 || h <= 0) return false;
    // Reading in the logical-size mode is clipped to the viewport: read the whole output instead.
    SDL_RenderSetLogicalSize(_renderer, 0, 0);
    SDL_RenderSetViewport(_renderer, nullptr);
    auto shot = BitmapData::create(w, h, false, 0xFF000000);
    int rc = SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->data(),
                                  shot->stride());
    SDL_RenderSetLogicalSize(_renderer, _screen->width(), _screen->height());
    if (rc != 0) return false;
    // Opaque pixels: premultiplied and plain words agree once alpha is forced to 255.
    for (int i = 0; i < w * h; ++i) shot->data()[i] |= 0xFF000000u;
    shot->markChanged();
    return ImageCodec::saveFile(*shot, path).ok();
}

int DesktopBackend::run(const LaunchOptions& options) {
    std::vector<Subscription> subs;
    subs.push_back(_loop.addPoller([this] { pumpEvents(); }));
    subs.push_back(_loop.onFrame([this] { present(); }));
    if (options.quitAfterMs >= 0) {
        subs.push_back(_loop.setTimeout(options.quitAfterMs, [] {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }));
    }
    if (options.backKeyAfterMs >= 0) {
        subs.push_back(_loop.setTimeout(options.backKeyAfterMs, [] {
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
