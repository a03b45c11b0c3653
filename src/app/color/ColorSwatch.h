#pragma once
// One shade in the results strip: a square of the shade's colour under a two-look frame (look 1
// normal, look 2 pressed or selected), the brand as a label and a heart when the shade is a
// favourite. A tap (with the network up) makes the shade the model's selectedSwatchDetails and
// announces SWATCH_SELECTED, bubbling, so that both the strip and the view hear it; afterwards
// the tapped swatch shows look 2.

#include <functional>
#include <memory>

#include "platform/core/Subscription.h"
#include "platform/core/Value.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"

namespace veluna {

class Controller;
class Model;

class ColorSwatch : public Sprite {
public:
    static constexpr const char* SWATCH_SELECTED = "swatchSelected";
    static constexpr const char* ART = "color/swatch.svg";
    // The brand label's height as a share of the side, and its inner margin.
    static constexpr double LABEL_SIZE = 0.13;
    static constexpr double LABEL_MARGIN = 0.08;
    // No label shows more than this many bytes, so a long brand costs few measurements.
    static constexpr size_t MAX_LABEL_BYTES = 160;

    // `record` is a checked ShadeRecord; `side` the swatch's side L in pixels.
    ColorSwatch(Value record, double side, Model& model, Controller& controller);
    ~ColorSwatch() override;
    const char* typeName() const override { return "ColorSwatch"; }

    const Value& details() const { return _details; }
    uint32_t color() const { return _color; }
    double side() const { return _side; }

    // Look 1 (normal) or 2 (pressed or selected).
    void setLook(int look);
    int look() const;
    void setFavorite(bool favorite);
    bool favorite() const;

    // Asked on a tap: whether the press scrolled the strip (then the tap selects nothing).
    void setDraggedTest(std::function<bool()> dragged) { _dragged = std::move(dragged); }

    const std::shared_ptr<MovieClip>& content() const { return _content; }
    const std::shared_ptr<TextField>& brand() const { return _brand; }
    const std::shared_ptr<Node>& heart() const { return _heart; }
    const std::shared_ptr<Shape>& swatch() const { return _swatch; }

    // The text shortened with an ellipsis until it fits `maxWidth` pixels in `field`.
    static void fitText(TextField& field, const std::string& text, double maxWidth);

private:
    void onTap();

    Value _details;
    uint32_t _color;
    double _side;
    Model& _model;
    Controller& _controller;
    std::function<bool()> _dragged;
    std::shared_ptr<Shape> _swatch;
    std::shared_ptr<Shape> _masker;
    std::shared_ptr<MovieClip> _content;
    std::shared_ptr<TextField> _brand;
    std::shared_ptr<Node> _heart;
    Subscription _downSub, _outSub, _tapSub, _upSub;
};

} // namespace veluna
