#pragma once
// The bottom bar: scout, favourites, share, clear and options (camera swap) in five equal slots,
// each a square as high as the bar. Full screen width, Model::navHeight inches high, at the foot
// of the screen. A disabled button shows look 1 at opacity 0.3 and ignores taps.

#include <array>
#include <functional>
#include <memory>

#include "platform/core/Subscription.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Controller;
class Model;

class BottomNav : public Sprite {
public:
    static constexpr const char* LOAD_CAPTURE = "loadCapture";
    static constexpr const char* LOAD_FAVORITE = "loadFavorite";
    static constexpr const char* LOAD_SCOUTED = "loadScouted";
    static constexpr const char* CLEAR = "clear";
    static constexpr const char* LOAD_SHARE = "share";
    static constexpr const char* LOAD_OPTIONS = "options";

    // Shows or hides the face tracker's statistics (the clear button's double tap in the
    // development environment); set by whoever owns the tracker.
    using StatsToggle = std::function<void()>;

    BottomNav(Model& model, Controller& controller);
    const char* typeName() const override { return "BottomNav"; }

    void enableButton(MovieClip& button);
    void disableButton(MovieClip& button);
    // Enables favourites when a favourite is saved; otherwise disables it and sends LOAD_SCOUTED.
    void checkFavoriteButton();
    void enableFavoriteButton();
    void disableFavoriteButton();
    // Scout, clear, favourites and share off; options keeps its state.
    void disableButtonsDuringCapture();
    // Scout, clear, share and options on; favourites only when a favourite is saved.
    void enableButtonsDuringTryOn();
    void setStatsToggle(StatsToggle toggle) { _statsToggle = std::move(toggle); }

    double barWidth() const { return _width; }
    double barHeight() const { return _height; }

    std::shared_ptr<Shape> bg;
    std::shared_ptr<Shape> border;
    std::shared_ptr<MovieClip> btnScout;
    std::shared_ptr<MovieClip> btnFavorite;
    std::shared_ptr<MovieClip> btnShare;
    std::shared_ptr<MovieClip> btnClear;
    std::shared_ptr<MovieClip> btnOptions;

private:
    void onTap(MovieClip& button);

    Model& _model;
    Controller& _controller;
    double _width = 0;
    double _height = 0;
    StatsToggle _statsToggle;
    std::array<Subscription, 6> _taps;
};

} // namespace veluna
