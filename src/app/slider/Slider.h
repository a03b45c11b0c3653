#pragma once
// The intensity slider: a horizontal track with a knob over the bottom of the camera picture, left
// of the results strip. The knob's position x (slider units, 10 to 290) gives the intensity
// (x + 100) / 300 of the makeup being edited, written into the model's `makeupValues` entry of
// `currentMakeup` on every display tick while the knob is held; the renderers read it when they
// next draw.
//
// The knob and both tracks are drawn once into pictures at the size they are shown, so dragging
// only moves cached pictures. The slider never hides itself; the main view does.

#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/Bitmap.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Rect.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Controller;
class Model;

class Slider : public Sprite {
public:
    // The knob's touch area, at least this wide and high on the screen whatever its artwork.
    static constexpr double MIN_TOUCH_INCHES = 7.5 / 25.4;
    static constexpr const char* ART = "slider/slider.svg";
    static constexpr double MIN_X = 10, MAX_X = 290;
    static constexpr double KNOB_Y = -1;
    // The artwork's nominal width and height in slider units (the track runs 0 to 300).
    static constexpr double ART_WIDTH = 300, ART_HEIGHT = 60;
    // Share of the picture area the slider spans on widescreen devices, and its height in inches
    // on the others.
    static constexpr double WIDE_SHARE = 0.9;
    static constexpr double HEIGHT_INCHES = 0.5;
    // The knob's cache, in slider units, and where its drawing sits in it.
    static constexpr double KNOB_CACHE = 60, KNOB_OFFSET = 30;
    // The filled track's mask is this wide at scale 1.
    static constexpr double MASK_WIDTH = 150;

    // `rect` is the results strip's rectangle; the slider places itself left of it.
    Slider(Model& model, Controller& controller, const Rect& rect);
    ~Slider() override;
    const char* typeName() const override { return "Slider"; }

    static double intensityFor(double x) { return (x + 100) / 300; }
    static double positionFor(double intensity) { return intensity * 300 - 100; }
    // The text the tracking report carries for a knob at x.
    static std::string reportValue(double x);

    // Puts the knob at x (kept within 10 to 290), shows the slider and updates the filled part.
    void setDraggerX(double x);
    double draggerX() const;
    bool dragging() const { return _dragging; }

    // The knob: its cached picture, and the vector drawing `dragger` inside it, hidden.
    const std::shared_ptr<Sprite>& dragger() const { return _dragger; }
    const std::shared_ptr<Node>& trackDark() const { return _trackDark; }
    const std::shared_ptr<Node>& trackLight() const { return _trackLight; }
    const std::shared_ptr<Shape>& masker() const { return _masker; }
    // The device-size scale the pictures were drawn at.
    double artScale() const { return _artScale; }

private:
    void layout(const Rect& rect);
    void buildParts(const std::shared_ptr<MovieClip>& art);
    std::shared_ptr<Node> cachedTrack(const std::shared_ptr<MovieClip>& art, const char* part);
    void updateMask();
    void startDragging();
    void stopDragging();
    void writeIntensity();
    void onKnobLeft();

    Model& _model;
    Controller& _controller;
    double _artScale = 1;
    std::shared_ptr<Sprite> _dragger;
    std::shared_ptr<Node> _trackDark, _trackLight;
    std::shared_ptr<Shape> _masker;
    bool _dragging = false;
    bool _watchingScreen = false;
    Subscription _frameSub;
    Subscription _sampleSub;
    std::vector<Subscription> _subs;
};

} // namespace veluna
