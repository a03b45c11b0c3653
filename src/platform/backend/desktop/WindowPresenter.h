#pragma once
// Puts the rendered device screen into an SDL2 window: a streaming texture of the picture's size
// (the window's own size when the screen is drawn at it, else the screen's), updated in place (the
// texture's memory locked and only the rows that changed written), shown letterboxed in the
// window, synchronised to the display's refresh where the platform offers it. Mouse positions
// arrive in screen pixels whatever the picture's size. After the first frame a present allocates
// nothing.
//
// The earlier way (the whole picture handed to SDL_UpdateTexture, the window cleared and the
// renderer's own choice of driver, no vsync) stays available as Style::Reference, which the window
// bench compares against. Main thread only, as SDL's video is.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display/BitmapData.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace veluna {

class WindowPresenter {
public:
    enum class Style { InPlace, Reference };
    struct Options {
        Style style = Style::InPlace;
        bool vsync = true;
    };

    WindowPresenter() = default;
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    struct Size {
        int width = 0;
        int height = 0;
    };
    // Opens a resizable window of `window` size showing pictures of `picture` size that stand for
    // a screen of `screen` size (SDL's video must be initialised); false with SDL's message when
    // it cannot.
    bool open(const std::string& title, Size screen, Size picture, Size window,
              const Options& options, std::string* error);
    // Shows `frame` (the picture's size; another size is ignored). Where the texture keeps what
    // it was last given in memory the presenter reads (SDL's software path), the rows that
    // changed are found by comparing the frame's against it, from the top and from the bottom:
    // only the rows between the first and the last that differ are written, and a frame that
    // equals what is shown is not shown again (nothing is sent to the window). Elsewhere every
    // row is written and shown.
    void present(const BitmapData& frame);
    // The rows from `firstRow` on, `rowCount` of them, are the ones that changed since the last
    // present (all of them on the first present); the other rows keep what the texture holds.
    void present(const BitmapData& frame, int firstRow, int rowCount);
    // The window lost what it showed (exposed, resized): the next present shows the picture
    // even when it has not changed.
    void invalidate() { _stale = true; }
    // Rows written into the texture and pictures sent to the window so far.
    uint64_t writtenRows() const { return _writtenRows; }
    uint64_t shownFrames() const { return _shownFrames; }
    // Reads back what the window shows (at the window's size), opaque; nullptr when it cannot.
    std::shared_ptr<BitmapData> readWindow();

    bool vsync() const { return _vsync; }
    // The renderer's driver name ("software", "opengl", ...); empty before open().
    const std::string& driver() const { return _driver; }
    SDL_Window* window() const { return _window; }

private:
    void upload(const BitmapData& frame, int firstRow, int rowCount);
    void show();

    Options _options;
    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    SDL_Texture* _texture = nullptr;
    int _pictureW = 0, _pictureH = 0;
    int _logicalW = 0, _logicalH = 0;
    bool _vsync = false;
    bool _uploaded = false;
    // Whether the texture's locked memory holds what it was last given (SDL's software path).
    bool _keepsPixels = false;
    bool _stale = false;
    uint64_t _writtenRows = 0, _shownFrames = 0;
    std::string _driver;
};

} // namespace veluna
