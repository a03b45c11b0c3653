#include "app/makeup/Eyeliner.h"

#include "app/makeup/MakeupMath.h"
#include "app/model/Model.h"
#include "app/types/Landmarks.h"

namespace veluna {

namespace {

// The point at parameter t of the parabola through a (t = 0), b (t = 0.5) and c (t = 1).
Point alongLid(const Point& a, const Point& b, const Point& c, double t) {
    // These are the Lagrange weights for t = 0, 0.5 and 1, and they add up to 1. At t = 0.25 they
    // are 0.375, 0.75 and -0.125.
    const double la = 2.0 * (t - 0.5) * (t - 1.0);
    const double lb = -4.0 * t * (t - 1.0);
    const double lc = 2.0 * t * (t - 0.5);
    return {a.x * la + b.x * lb + c.x * lc, a.y * la + b.y * lb + c.y * lc};
}

} // namespace

Eyeliner::EyeRegion Eyeliner::eyeRegion(const std::vector<Point>& p, Side side) {
    using namespace landmark;
    const bool left = side == Side::Left;
    const Point& inner = p[left ? LEFT_EYE_INNER : RIGHT_EYE_INNER];
    const Point& top = p[left ? LEFT_EYE_TOP : RIGHT_EYE_TOP];
    const Point& outer = p[left ? LEFT_EYE_OUTER : RIGHT_EYE_OUTER];
    const Point& bottom = p[left ? LEFT_EYE_BOTTOM : RIGHT_EYE_BOTTOM];
    EyeRegion r;
    r.e = {inner, alongLid(inner, top, outer, 0.25),   top, alongLid(inner, top, outer, 0.75),
           outer, alongLid(inner, bottom, outer, 0.75)};
    r.e21 = p[left ? LEFT_BROW_OUTER : RIGHT_BROW_OUTER];
    r.e24 = p[left ? LEFT_BROW_INNER : RIGHT_BROW_INNER];
    return r;
}

Eyeliner::Eyeliner(Model& model)
    : MakeupRenderer(model),
      _blurAmount(blurAmountFor(model.screenRect.width + 2.0 * model.screenRect.x)) {
    // Unlike the other renderers this one is on display from the start, with an empty canvas.
    visible = true;
    _canvas = make<Shape>();
    _canvas->name = "canvas";
    addChild(_canvas);
}

int Eyeliner::blurAmountFor(double screenWidth) {
    // The comparison is exact: 640 gives 2, while 639 and 641 give 4.
    return screenWidth == SMALL_SCREEN_WIDTH ? BLUR_AMOUNT_SMALL_SCREEN : BLUR_AMOUNT;
}

std::string Eyeliner::styleFor(double intensity, const std::string& current) {
    if (intensity > 0.5 && intensity < 0.75) return FLICK;
    if (intensity > 0.75 && intensity < 1.0) return THICK_FLICK;
    if (intensity > 1.0 && intensity < 1.25) return WIDE_FLICK;
    if (intensity > 1.25 && intensity < 1.5) return WIDE_FLICK_SAFE;
    return current;
}

void Eyeliner::buildShape(Graphics& g, const EyeRegion& eye, const std::string& style) {
    const auto& e = eye.e;
    const Point s = makeup::midpoint(e[0], e[1]);
    // The control point is pulled from the lid top towards the brow, more in x than in y. Lid top
    // (90, 100) and brow end (120, 50) give (100, 90).
    const Point control{(2.0 * e[2].x + eye.e24.x) / 3.0, (4.0 * e[2].y + eye.e24.y) / 5.0};
    const Point a = (e[4] * 2.0 + e[3]) * (1.0 / 3.0);
    // Testing against the other three styles makes any unknown name draw as a flick.
    const bool flick = style != THICK_FLICK && style != WIDE_FLICK && style != WIDE_FLICK_SAFE;
    // The plain flick reaches a fifth of the way from the outer corner to the brow's outer end,
    // the others a third. With the corner at y 100 and the brow at 70, that is 94 or 90.
    const Point tip =
        flick ? (e[4] * 4.0 + eye.e21) * (1.0 / 5.0) : (e[4] * 2.0 + eye.e21) * (1.0 / 3.0);
    const Point back = (eye.e24 * 2.0 + e[2]) * (1.0 / 3.0);
    g.moveTo(s.x, s.y);
    g.curveTo(control.x, control.y, a.x, a.y);
    // This style runs through a point between the outer corner and the lower lid before going out
    // to the tip.
    if (style == WIDE_FLICK_SAFE) {
        const Point corner = makeup::midpoint(e[4], e[5]);
        g.lineTo(corner.x, corner.y);
    }
    g.lineTo(tip.x, tip.y);
    // The returning curve bends towards a point two thirds of the way from lid top to brow and
    // closes the outline at its start.
    g.curveTo(back.x, back.y, s.x, s.y);
}

void Eyeliner::draw(const Value& entry) {
    const std::vector<Point>* pts = landmarks();
    if (!pts) return;
    visible = true;
    Graphics& g = _canvas->graphics;
    g.clear();
    g.beginFill(makeup::entryColor(entry), 1.0);
    buildShape(g, eyeRegion(*pts, Side::Left), _model.eyelinerShape);
    buildShape(g, eyeRegion(*pts, Side::Right), _model.eyelinerShape);
    g.endFill();
    setAlpha(1.0);
    _model.eyelinerShape = styleFor(makeup::entryIntensity(entry), _model.eyelinerShape);
    _canvas->blendMode = BlendMode::Overlay;
    const BlurFilter blur{double(_blurAmount), double(_blurAmount), 1};
    if (_canvas->filters.size() != 1) _canvas->filters.assign(1, blur);
    else _canvas->filters[0] = blur;
    _canvas->setAlpha(1.0 * _model.eyeliner_opacity_offset);
}

} // namespace veluna
