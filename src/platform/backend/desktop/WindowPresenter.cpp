#include "platform/backend/desktop/WindowPresenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace veluna {

namespace {
// The letterbox bars around the screen.
constexpr Uint8 BAR_R = 24, BAR_G = 18, BAR_B = 22;

// Whether the current OpenGL context is one of Mesa's processor rasterisers.
bool rasterisesOnTheCpu() {
    if (!SDL_GL_GetCurrentContext()) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
    const auto* name = reinterpret_cast<const char*>(getString(GL_RENDERER_NAME));
    if (!name) return false;
    for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (std::strstr(name, cpu)) return true;
    return false;
}

} // namespace

WindowPresenter::~WindowPresenter() {
    if (_texture) SDL_DestroyTexture(_texture);
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_window) SDL_DestroyWindow(_window);
}

bool WindowPresenter::open(const std::string& title, Size screen, Size picture, Size window,
                           const Options& options, std::string* error) {
    auto fail = [error] {
        if (error) *error = SDL_GetError();
        return false;
    };
    _options = options;
    _pictureW = picture.width;
    _pictureH = picture.height;
    _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               window.width, window.height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!_window) return fail();
    const bool inPlace = options.style == Style::InPlace;
    const bool vsync = options.vsync && inPlace;
    const Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    _renderer = SDL_CreateRenderer(_window, -1, flags);
    if (_renderer && inPlace && rasterisesOnTheCpu()) {
        // An OpenGL that draws on the processor (no graphics hardware, as under a virtual
        // display) costs more than SDL's own software path, which shows the picture straight
        // through the window system's shared memory once SDL is told not to go through OpenGL.
        SDL_DestroyRenderer(_renderer);
        _renderer = nullptr;
    }
    if (!_renderer) {
        if (inPlace) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!_renderer) return fail();
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(_renderer, &info) == 0) {
        _driver = info.name ? info.name : "";
        _vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        // SDL's software texture is a picture in memory, and locking it lends its pixels.
        _keepsPixels = inPlace && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Letterboxed scaling; mouse coordinates arrive in screen pixels.
    _logicalW = screen.width;
    _logicalH = screen.height;
    SDL_RenderSetLogicalSize(_renderer, screen.width, screen.height);
    // The screen is opaque: as XRGB words (the same memory as ARGB) the texture is copied, not
    // blended, into the window.
    const Uint32 format =
        options.style == Style::InPlace ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    _texture = SDL_CreateTexture(_renderer, format, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                 picture.height);
    if (!_texture) return fail();
    _uploaded = false;
    return true;
}

void WindowPresenter::present(const BitmapData& frame) {
    if (!_keepsPixels || !_uploaded || !_texture || frame.width() != _pictureW ||
        frame.height() != _pictureH) {
        present(frame, 0, frame.height());
        return;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(_texture, nullptr, &pixels, &pitch) != 0) {
        present(frame, 0, frame.height());
        return;
    }
    // The rows between the first and the last that differ from what the texture holds. A picture
    // that moves everywhere (the camera) differs in its first and last rows: two rows compared.
    const auto* shown = static_cast<uint8_t*>(pixels);
    const auto* src = reinterpret_cast<const uint8_t*>(frame.data());
    const size_t rowBytes = size_t(_pictureW) * 4, stride = size_t(frame.stride());
    auto same = [&](int y) {
        return std::memcmp(shown + size_t(pitch) * size_t(y), src + stride * size_t(y), rowBytes) ==
               0;
    };
    int first = 0, end = _pictureH;
    while (first < end && same(first)) ++first;
    while (end > first && same(end - 1)) --end;
    auto* dst = static_cast<uint8_t*>(pixels);
    for (int y = first; y < end; ++y)
        std::memcpy(dst + size_t(pitch) * size_t(y), src + stride * size_t(y), rowBytes);
    SDL_UnlockTexture(_texture);
    _writtenRows += uint64_t(end - first);
    if (end > first || _stale) show();
}

void WindowPresenter::present(const BitmapData& frame, int firstRow, int rowCount) {
    if (!_texture || frame.width() != _pictureW || frame.height() != _pictureH) return;
    if (!_uploaded) {
        firstRow = 0;
        rowCount = _pictureH;
    }
    firstRow = std::clamp(firstRow, 0, _pictureH);
    rowCount = std::clamp(rowCount, 0, _pictureH - firstRow);
    if (rowCount > 0) upload(frame, firstRow, rowCount);
    show();
}

void WindowPresenter::upload(const BitmapData& frame, int firstRow, int rowCount) {
    const size_t rowBytes = size_t(frame.stride());
    const auto* src = reinterpret_cast<const uint8_t*>(frame.data()) + rowBytes * size_t(firstRow);
    if (_options.style == Style::Reference) {
        SDL_UpdateTexture(_texture, nullptr, frame.data(), frame.stride());
        _uploaded = true;
        return;
    }
    // The texture's own memory, written row by row (its pitch may be wider than a row).
    const SDL_Rect rows{0, firstRow, _pictureW, rowCount};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(_texture, &rows, &pixels, &pitch) != 0) return;
    auto* dst = static_cast<uint8_t*>(pixels);
    if (size_t(pitch) == rowBytes) std::memcpy(dst, src, rowBytes * size_t(rowCount));
    else
        for (int y = 0; y < rowCount; ++y)
            std::memcpy(dst + size_t(pitch) * size_t(y), src + rowBytes * size_t(y), rowBytes);
    SDL_UnlockTexture(_texture);
    _uploaded = true;
    _writtenRows += uint64_t(rowCount);
}

void WindowPresenter::show() {
    SDL_SetRenderDrawColor(_renderer, BAR_R, BAR_G, BAR_B, 255);
    SDL_RenderClear(_renderer);
    SDL_RenderCopy(_renderer, _texture, nullptr, nullptr);
    SDL_RenderPresent(_renderer);
    _stale = false;
    ++_shownFrames;
}

std::shared_ptr<BitmapData> WindowPresenter::readWindow() {
    if (!_renderer) return nullptr;
    // Drawn once more for the reading.
    SDL_SetRenderDrawColor(_renderer, BAR_R, BAR_G, BAR_B, 255);
    SDL_RenderClear(_renderer);
    SDL_RenderCopy(_renderer, _texture, nullptr, nullptr);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(_renderer, &w, &h);
    if (w <= 0 || h <= 0) return nullptr;
    // Reading in the logical-size mode is clipped to the viewport: read the whole output instead.
    SDL_RenderSetLogicalSize(_renderer, 0, 0);
    SDL_RenderSetViewport(_renderer, nullptr);
    auto shot = BitmapData::create(w, h, Transparency::Opaque, 0xFF000000);
    int rc = SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->data(),
                                  shot->stride());
    SDL_RenderSetLogicalSize(_renderer, _logicalW, _logicalH);
    if (rc != 0) return nullptr;
    // Opaque pixels: premultiplied and plain words agree once alpha is forced to 255.
    uint32_t* p = shot->data();
    for (int i = 0; i < w * h; ++i) p[i] |= 0xFF000000u;
    shot->markChanged();
    return shot;
}

} // namespace veluna
