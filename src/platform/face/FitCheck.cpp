#include "platform/face/FitCheck.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veluna {

namespace {

// Per-frame bounds of the motion model: spread ratio and turn.
constexpr double MAX_SPREAD_STEP = 1.12;
constexpr double MAX_TURN_STEP = 10.0 * std::numbers::pi / 180.0;
// The judgement: a fit whose spread is outside [1/MAX_SPREAD_CHANGE, MAX_SPREAD_CHANGE] times the
// predicted one has collapsed or blown up; one whose centre landed more than REFIT_SHIFT spreads
// from the prediction is fitted again; proportions further than MAX_SHAPE_DISTANCE from the
// detected face, or a look that matches it less than MIN_MATCH, ask the detector.
constexpr double MAX_SPREAD_CHANGE = 1.2;
constexpr double REFIT_SHIFT = 0.2;
constexpr double MAX_TURN_CHANGE = 12.0 * std::numbers::pi / 180.0;
constexpr double MAX_SHAPE_DISTANCE = 0.16;
constexpr double MIN_MATCH = 0.45;
// The mouth on its own: narrower than MIN_MOUTH_WIDTH of the expected mouth, or its centre more
// than MAX_MOUTH_SHIFT eye spans from the expected one, is out of a face's proportions (a wide
// smile widens it, an open mouth moves its centre by ~0.1 eye spans; a hand over it narrows it to
// ~0.75). Its look window spans MOUTH_WINDOW of the face's spread.
constexpr double MIN_MOUTH_WIDTH = 0.85;
constexpr double MAX_MOUTH_SHIFT = 0.2;
constexpr double MOUTH_WINDOW = 0.5;
// The appearance grid covers +-APPEARANCE_SPAN spreads around the centre.
constexpr double APPEARANCE_SPAN = 1.1;

// Mean of six consecutive points starting at `first`, which must leave five more points after it
// in the shape.
PointF eyeCentre(const Shape68& s, int first) {
    PointF c;
    for (int i = first; i < first + 6; ++i) {
        c.x += s[i].x / 6.0;
        c.y += s[i].y / 6.0;
    }
    return c;
}

// Angle differences can straddle the cut at +-pi: 3.1 - (-3.1) = 6.2 is really a turn of about
// -0.08, and unwrapped it would fail every turn limit.
double wrapAngle(double a) {
    while (a > std::numbers::pi) a -= 2 * std::numbers::pi;
    while (a < -std::numbers::pi) a += 2 * std::numbers::pi;
    return a;
}

} // namespace

ShapePose poseOf(const Shape68& s) {
    ShapePose p;
    for (const auto& q : s) {
        p.centre.x += q.x / LANDMARK_COUNT;
        p.centre.y += q.y / LANDMARK_COUNT;
    }
    double sum = 0.0;
    for (const auto& q : s)
        sum += (q.x - p.centre.x) * (q.x - p.centre.x) + (q.y - p.centre.y) * (q.y - p.centre.y);
    p.spread = std::sqrt(sum / LANDMARK_COUNT);
    // iBUG 36-41 is the eye at smaller x on an upright face, 42-47 the other.
    const PointF a = eyeCentre(s, 36), b = eyeCentre(s, 42);
    p.angle = std::atan2(b.y - a.y, b.x - a.x);
    return p;
}

Shape68 moveShape(const Shape68& s, const ShapePose& from, const ShapePose& to) {
    const double k = from.spread > 0 ? to.spread / from.spread : 1.0;
    // The scale is folded into the cosine and sine, so one 2x2 product turns and resizes each
    // point. The angle difference needs no wrapping because both functions are periodic.
    const double c = std::cos(to.angle - from.angle) * k, n = std::sin(to.angle - from.angle) * k;
    Shape68 out;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        const double x = s[i].x - from.centre.x, y = s[i].y - from.centre.y;
        out[i] = {to.centre.x + c * x - n * y, to.centre.y + n * x + c * y};
    }
    return out;
}

ShapePose predictPose(const ShapePose& previous, const ShapePose& current) {
    ShapePose p;
    p.centre = {2 * current.centre.x - previous.centre.x, 2 * current.centre.y - previous.centre.y};
    // With no usable previous spread the size is held. Otherwise growth is capped: spreads 50 then
    // 60 give 1.2, clamped to 1.12, so 67.2 is predicted.
    const double ratio = previous.spread > 0 ? current.spread / previous.spread : 1.0;
    p.spread = current.spread * std::clamp(ratio, 1.0 / MAX_SPREAD_STEP, MAX_SPREAD_STEP);
    // The sum may pass +-pi; judgeFit wraps the difference when it compares angles.
    p.angle = current.angle +
              std::clamp(wrapAngle(current.angle - previous.angle), -MAX_TURN_STEP, MAX_TURN_STEP);
    return p;
}

Shape68 alignOnUpperFace(const Shape68& reference, const Shape68& s) {
    constexpr int FIRST = 17, LAST = 47;
    PointF cr, cs;
    for (int i = FIRST; i <= LAST; ++i) {
        cr.x += reference[i].x, cr.y += reference[i].y;
        cs.x += s[i].x, cs.y += s[i].y;
    }
    const double n = LAST - FIRST + 1;
    cr = {cr.x / n, cr.y / n};
    cs = {cs.x / n, cs.y / n};
    double a = 0, b = 0, rr = 0;
    for (int i = FIRST; i <= LAST; ++i) {
        const double rx = reference[i].x - cr.x, ry = reference[i].y - cr.y;
        const double sx = s[i].x - cs.x, sy = s[i].y - cs.y;
        a += rx * sx + ry * sy;
        b += rx * sy - ry * sx;
        rr += rx * rx + ry * ry;
    }
    if (!(rr > 0)) return s;
    a /= rr;
    b /= rr;
    Shape68 out;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        const double rx = reference[i].x - cr.x, ry = reference[i].y - cr.y;
        out[i] = {cs.x + a * rx - b * ry, cs.y + b * rx + a * ry};
    }
    return out;
}

namespace {

PointF mouthCentre(const Shape68& s) {
    PointF c;
    for (int i = 48; i < LANDMARK_COUNT; ++i) c.x += s[i].x / 20, c.y += s[i].y / 20;
    return c;
}

double span(const Shape68& s, int a, int b) { return std::hypot(s[b].x - s[a].x, s[b].y - s[a].y); }

} // namespace

bool mouthImplausible(const Shape68& s, const Shape68& expected) {
    const double eyes = span(expected, 36, 45);
    if (!(eyes > 0)) return false;
    const double width = span(s, 48, 54), expectedWidth = span(expected, 48, 54);
    const PointF c = mouthCentre(s), e = mouthCentre(expected);
    return width < MIN_MOUTH_WIDTH * expectedWidth ||
           std::hypot(c.x - e.x, c.y - e.y) > MAX_MOUTH_SHIFT * eyes;
}

ShapePose mouthPose(const Shape68& s) {
    ShapePose p = poseOf(s);
    p.centre = mouthCentre(s);
    p.spread *= MOUTH_WINDOW;
    return p;
}

double shapeDistance(const Shape68& s, const Shape68& reference) {
    const ShapePose ps = poseOf(s);
    // Written as a negation so that NaN is caught too. The huge distance makes judgeFit answer
    // Unsure.
    if (!(ps.spread > 0)) return 1e9;
    // Least-squares similarity from the centred reference onto the centred shape.
    const ShapePose pr = poseOf(reference);
    double a = 0, b = 0, rr = 0;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        const double rx = reference[i].x - pr.centre.x, ry = reference[i].y - pr.centre.y;
        const double sx = s[i].x - ps.centre.x, sy = s[i].y - ps.centre.y;
        // Dot and cross products summed over the points; divided by rr they become scale times
        // cosine and scale times sine of the best-fitting turn.
        a += rx * sx + ry * sy;
        b += rx * sy - ry * sx;
        rr += rx * rx + ry * ry;
    }
    if (!(rr > 0)) return 1e9;
    a /= rr;
    b /= rr;
    double sum = 0;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        const double rx = reference[i].x - pr.centre.x, ry = reference[i].y - pr.centre.y;
        const double dx = s[i].x - ps.centre.x - (a * rx - b * ry);
        const double dy = s[i].y - ps.centre.y - (b * rx + a * ry);
        sum += dx * dx + dy * dy;
    }
    // Dividing by the spread makes the result independent of face size: a 9 pixel residual on a
    // spread of 50 is 0.18, beyond the limit of 0.16.
    return std::sqrt(sum / LANDMARK_COUNT) / ps.spread;
}

void sampleAppearance(const GreyView& g, const ShapePose& pose, Appearance& out) {
    const double step = 2.0 * APPEARANCE_SPAN * pose.spread / (APPEARANCE_GRID - 1);
    const double c = std::cos(pose.angle) * step, n = std::sin(pose.angle) * step;
    const double half = (APPEARANCE_GRID - 1) / 2.0;
    for (int v = 0; v < APPEARANCE_GRID; ++v) {
        for (int u = 0; u < APPEARANCE_GRID; ++u) {
            const double fu = u - half, fv = v - half;
            const double x = pose.centre.x + c * fu - n * fv;
            const double y = pose.centre.y + n * fu + c * fv;
            // Bilinear, with samples outside the picture taken from its nearest edge.
            const double cx = std::clamp(x, 0.0, g.width - 1.001);
            const double cy = std::clamp(y, 0.0, g.height - 1.001);
            const int x0 = int(cx), y0 = int(cy);
            const double ax = cx - x0, ay = cy - y0;
            const unsigned char* r0 = g.pixels + size_t(y0) * size_t(g.stride) + x0;
            const unsigned char* r1 = y0 + 1 < g.height ? r0 + g.stride : r0;
            const int x1 = x0 + 1 < g.width ? 1 : 0;
            out[size_t(v) * APPEARANCE_GRID + size_t(u)] =
                float((r0[0] * (1 - ax) + r0[x1] * ax) * (1 - ay) +
                      (r1[0] * (1 - ax) + r1[x1] * ax) * ay);
        }
    }
}

// Removing the means and dividing by the magnitudes cancels uniform changes of brightness and
// contrast, so only the pattern counts.
double appearanceMatch(const Appearance& a, const Appearance& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - ma, db = b[i] - mb;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    // A flat sample has no pattern and would divide by about zero; 0 falls below MIN_MATCH, so the
    // detector is asked.
    if (aa < 1e-6 || bb < 1e-6) return 0.0;
    return ab / std::sqrt(aa * bb);
}

FitVerdict judgeFit(const FitEvidence& e) {
    const double ratio = e.predicted.spread > 0 ? e.fitted.spread / e.predicted.spread : 0.0;
    if (!(ratio > 1.0 / MAX_SPREAD_CHANGE && ratio < MAX_SPREAD_CHANGE)) return FitVerdict::Unsure;
    if (std::fabs(wrapAngle(e.fitted.angle - e.predicted.angle)) > MAX_TURN_CHANGE)
        return FitVerdict::Unsure;
    if (!(e.distance < MAX_SHAPE_DISTANCE) || !(e.match > MIN_MATCH)) return FitVerdict::Unsure;
    const double shift = std::hypot(e.fitted.centre.x - e.predicted.centre.x,
                                    e.fitted.centre.y - e.predicted.centre.y);
    if (shift > REFIT_SHIFT * e.predicted.spread) return FitVerdict::Refit;
    return FitVerdict::Good;
}

} // namespace veluna
