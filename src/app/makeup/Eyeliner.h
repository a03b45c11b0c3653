#pragma once
// Eyeliner: one filled outline per eye along the upper lash line with a flick at the outer corner,
// in one of four styles, drawn on a canvas blended with overlay and blurred. The intensity picks
// the style for the following draws (not the strength); the strength is the canvas alpha,
// eyeliner_opacity_offset. The renderer is not hidden at creation; its canvas starts empty.
//
// The outline is written against eye-region points E0..E5, E21, E24 (left eye) and E8..E13, E31,
// E34 (right eye), taken from the landmark table as EyeRegion says.

#include <array>
#include <memory>
#include <string>

#include "app/makeup/MakeupRenderer.h"
#include "platform/display/Shape.h"

namespace veluna {

class Eyeliner : public MakeupRenderer {
public:
    static constexpr const char* FLICK = "flick";
    static constexpr const char* THICK_FLICK = "thickFlick";
    static constexpr const char* WIDE_FLICK = "wideFlick";
    static constexpr const char* WIDE_FLICK_SAFE = "wideFlickSafe";
    static constexpr int BLUR_AMOUNT = 4;
    static constexpr int BLUR_AMOUNT_SMALL_SCREEN = 2; // on screens exactly 640 pixels wide
    static constexpr double SMALL_SCREEN_WIDTH = 640.0;

    // One eye's construction points, named after the left eye's (E0..E5, E21, E24); the right
    // eye's E8..E13, E31, E34 take the same places.
    //   e[0] inner corner (P29 / P34)
    //   e[1] upper lid a quarter of the way from the inner corner to the outer one
    //   e[2] upper lid top (P28 / P33)
    //   e[3] upper lid three quarters of the way to the outer corner
    //   e[4] outer corner (P27 / P32)
    //   e[5] lower lid three quarters of the way to the outer corner
    //   e21 brow outer end (P21 / P15), toward which the flick points
    //   e24 brow inner end (P24 / P18), which lifts the liner's upper edge
    // The lid points between the landmarks lie on the parabola through the two corners and the
    // top (bottom for the lower lid), so they follow the lid's arch.
    struct EyeRegion {
        std::array<Point, 6> e;
        Point e21;
        Point e24;
    };
    enum class Side { Left, Right };
    static EyeRegion eyeRegion(const std::vector<Point>& pts, Side side);

    explicit Eyeliner(Model& model);
    const char* typeName() const override { return "Eyeliner"; }

    void draw(const Value& entry) override;

    // The blur for a full screen width: 2 pixels on a screen exactly 640 wide, else 4.
    static int blurAmountFor(double screenWidth);
    int blurAmount() const { return _blurAmount; }
    // The style the intensity selects for the following draws; `current` when the intensity
    // selects none (the bounds 0.75, 1 and 1.25 and values outside 0.5 to 1.5).
    static std::string styleFor(double intensity, const std::string& current);
    // One eye's outline in `style` (unknown styles draw as "flick"), added to the current fill.
    static void buildShape(Graphics& g, const EyeRegion& eye, const std::string& style);

    const std::shared_ptr<Shape>& canvas() const { return _canvas; }

private:
    int _blurAmount;
    std::shared_ptr<Shape> _canvas;
};

} // namespace veluna
