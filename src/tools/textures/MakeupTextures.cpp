// veluna-textures: draws the four packaged makeup textures (eyeshadow, eyebrow, blush, foundation)
// deterministically from a designed frontal face, and optionally a preview of them on that face.
//
//   veluna-textures <output folder> [--preview <preview.png>]
//
// Only the alpha channel of a texture matters (the renderers replace its colour by a tint); the
// colour is written white. Each texture is drawn in its own pixel frame, into which the design
// face's landmarks are carried by the very placement rule that the renderer applies on a live face,
// so the shapes sit on the eyelid, brow, cheek and face of whatever face they are placed on.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/makeup/DesignFace.h"

namespace {

// Texture sizes and the anchors that the renderers rely on.
constexpr int EYESHADOW_W = 147;
constexpr int EYESHADOW_H = 111;
constexpr double EYESHADOW_ANCHOR_X = 107.0;
constexpr double EYESHADOW_ANCHOR_Y = 66.0;
constexpr double EYESHADOW_WIDTH_MEASURE = 147.0;
constexpr double EYESHADOW_HEIGHT_MEASURE = 111.0;
constexpr int EYEBROW_W = 112;
constexpr int EYEBROW_H = 48;
constexpr double EYEBROW_LENGTH_MEASURE = 102.0;
constexpr int BLUSH_W = 326;
constexpr int BLUSH_H = 474;
constexpr double BLUSH_WIDTH_MEASURE = 326.0 * 0.85;
constexpr double BLUSH_HEIGHT_MEASURE = 474.0 * 0.85;
constexpr int FOUNDATION_W = 320;
constexpr int FOUNDATION_H = 600;

// Look of the textures.
constexpr double EYESHADOW_PEAK = 0.92;
// Depth of the eye opening kept clear, as a multiple of the design eye's: an open eye under a
// low brow reaches well above the design face's lid line in the texture's frame.
constexpr double EYESHADOW_OPEN_EYE = 1.8;
constexpr double EYEBROW_BASE = 0.42;
constexpr double EYEBROW_PEAK = 0.9;
constexpr int EYEBROW_HAIRS = 650;
constexpr double BLUSH_PEAK = 0.6;
constexpr double BLUSH_SWEEP_DEGREES = 34.0; // rise of the wash's long axis toward the temple
constexpr double FOUNDATION_PEAK = 0.88;
// Over the forehead the foundation fades out between these heights above the brow tops (in eye
// distances), so that a fringe or a low hairline is not painted over.
constexpr double FOUNDATION_FADE_START = 0.05;
constexpr double FOUNDATION_FADE_END = 0.5;
// Share of the foundation taken away over the brows, so that they stay visible.
constexpr double FOUNDATION_BROW_CLEAR = 0.62;
constexpr double GRAIN = 0.07; // relative amplitude of the powder grain
constexpr int SUPERSAMPLE = 4;
// Each texture draws its grain and strokes from a stream of its own, so reworking one texture
// leaves the pictures of the others as they are.
constexpr uint32_t EYESHADOW_SEED = 0x5EED1234u;
constexpr uint32_t EYEBROW_SEED = 0x8B0A7E15u;
constexpr uint32_t BLUSH_SEED = 0xB1C5A3D7u;
constexpr uint32_t FOUNDATION_SEED = 1256735452u;

struct Pt {
    double x = 0.0;
    double y = 0.0;
};

Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(Pt a, double k) { return {a.x * k, a.y * k}; }
Pt mid(Pt a, Pt b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// The design face (app/makeup/DesignFace.h) in the generator's own point type.
struct DesignFace {
    std::array<Pt, 68> p{};
    DesignFace() {
        const std::vector<veluna::Point> face = veluna::makeup::designFace();
        for (size_t i = 0; i < p.size(); ++i) p[i] = {face[i].x, face[i].y};
    }
};

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A small portable generator, so the pictures come out the same with every standard library.
class Rng {
public:
    explicit Rng(uint32_t seed) : _state(seed ? seed : 1u) {}
    uint32_t next() {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return _state;
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }

private:
    uint32_t _state;
};

// Fine, slightly clumped grain around 1 with the given relative amplitude.
cv::Mat grain(int w, int h, double amplitude, Rng& rng) {
    cv::Mat n(h, w, CV_32F);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) n.at<float>(y, x) = static_cast<float>(rng.uniform(-1.0, 1.0));
    cv::GaussianBlur(n, n, cv::Size(0, 0), 0.7);
    double lo = 0, hi = 0;
    cv::minMaxLoc(n, &lo, &hi);
    const double scale = amplitude / std::max(std::abs(lo), std::abs(hi));
    n = n * scale + 1.0;
    return n;
}

// A parabola y(x) through three points of increasing or decreasing x.
struct Parabola {
    double a = 0, b = 0, c = 0;
    Parabola(Pt p0, Pt p1, Pt p2) {
        const cv::Matx33d m(p0.x * p0.x, p0.x, 1, p1.x * p1.x, p1.x, 1, p2.x * p2.x, p2.x, 1);
        const cv::Vec3d s = m.solve(cv::Vec3d(p0.y, p1.y, p2.y), cv::DECOMP_LU);
        a = s[0];
        b = s[1];
        c = s[2];
    }
    double operator()(double x) const { return (a * x + b) * x + c; }
};

cv::Point ssPoint(Pt p) {
    return {static_cast<int>(std::lround(p.x * SUPERSAMPLE)),
            static_cast<int>(std::lround(p.y * SUPERSAMPLE))};
}

// Coverage (0..1) of a filled polygon, antialiased by supersampling.
cv::Mat polygonCoverage(int w, int h, const std::vector<Pt>& poly) {
    cv::Mat big = cv::Mat::zeros(h * SUPERSAMPLE, w * SUPERSAMPLE, CV_8U);
    std::vector<cv::Point> pts;
    pts.reserve(poly.size());
    for (const Pt& p : poly) pts.push_back(ssPoint(p));
    cv::fillPoly(big, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(255), cv::LINE_AA);
    cv::Mat small;
    cv::resize(big, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    small.convertTo(small, CV_32F, 1.0 / 255.0);
    return small;
}

// Samples a closed curve through the given points (Catmull-Rom), for smooth outlines.
std::vector<Pt> smoothClosed(const std::vector<Pt>& ctrl, int steps = 12) {
    std::vector<Pt> out;
    const int n = static_cast<int>(ctrl.size());
    for (int i = 0; i < n; ++i) {
        const Pt p0 = ctrl[(i + n - 1) % n], p1 = ctrl[i], p2 = ctrl[(i + 1) % n],
                 p3 = ctrl[(i + 2) % n];
        for (int s = 0; s < steps; ++s) {
            const double t = s / static_cast<double>(steps), t2 = t * t, t3 = t2 * t;
            out.push_back((p1 * 2.0 + (p2 - p0) * t + (p0 * 2.0 - p1 * 5.0 + p2 * 4.0 - p3) * t2 +
                           (p1 * 3.0 - p0 - p2 * 3.0 + p3) * t3) *
                          0.5);
        }
    }
    return out;
}

int wholeDistance(Pt a, Pt b) {
    const long dx = static_cast<long>(a.x) - static_cast<long>(b.x);
    const long dy = static_cast<long>(a.y) - static_cast<long>(b.y);
    return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

bool writeTexture(const std::string& path, const cv::Mat& alpha) {
    cv::Mat a8;
    cv::Mat clipped = cv::min(cv::max(alpha, 0.0), 1.0);
    clipped.convertTo(a8, CV_8U, 255.0);
    const cv::Mat white(alpha.rows, alpha.cols, CV_8U, cv::Scalar(255));
    cv::Mat bgra;
    cv::merge(std::vector<cv::Mat>{white, white, white, a8}, bgra);
    if (!cv::imwrite(path, bgra, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Left-eye shadow, anchored at (107, 66) on the inner eye corner: densest on the lid along the
// lash line and toward the outer corner, blended up into the crease, clear of the eye opening
// (cut out deeper than the design eye, for eyes open wider under lower brows).
cv::Mat makeEyeshadow(const DesignFace& f, Rng& rng) {
    const double sx = EYESHADOW_WIDTH_MEASURE / (1.25 * wholeDistance(f.p[29], f.p[21]));
    const double sy = EYESHADOW_HEIGHT_MEASURE / (1.5 * wholeDistance(f.p[25], f.p[27]));
    auto tex = [&](Pt p) {
        return Pt{EYESHADOW_ANCHOR_X + (p.x - f.p[29].x) * sx,
                  EYESHADOW_ANCHOR_Y + (p.y - f.p[29].y) * sy};
    };
    const Pt outer = tex(f.p[27]), top = tex(f.p[28]), inner = tex(f.p[29]);
    const Pt bottom = tex(f.p[30]);
    // The line the shadow starts from and the upper edge of the cut-out: the lid line lifted at
    // its top, so that the shadow stays off a more open eye than the design face's.
    const double cornerY = outer.y + (inner.y - outer.y) * (top.x - outer.x) / (inner.x - outer.x);
    const Pt openTop{top.x, cornerY - EYESHADOW_OPEN_EYE * (cornerY - top.y)};
    const Parabola lid(outer, openTop, inner);
    const Parabola lowerLid(outer, bottom, inner);
    const Parabola brow(tex(f.p[26]), tex(f.p[25]), tex(f.p[24]));
    const double eyeWidth = inner.x - outer.x;

    cv::Mat a(EYESHADOW_H, EYESHADOW_W, CV_32F);
    for (int y = 0; y < EYESHADOW_H; ++y) {
        for (int x = 0; x < EYESHADOW_W; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double u = (inner.x - px) / eyeWidth; // 0 inner corner, 1 outer corner
            const double yl = lid(std::clamp(px, outer.x - 0.4 * eyeWidth, inner.x));
            const double yb = brow(std::clamp(px, outer.x - 0.4 * eyeWidth, inner.x + 10.0));
            const double s = (yl - py) / std::max(4.0, yl - yb); // 0 lid line, 1 brow
            const double reach = 0.42 + 0.22 * smoothstep(0.3, 1.1, u);
            // Past the outer corner the lower edge is no lash line any more: fade it out softly.
            const double beyond = smoothstep(0.95, 1.3, u);
            const double lower = smoothstep(-0.02 - 0.3 * beyond, 0.08 + 0.25 * beyond, s);
            const double v = lower * (1.0 - smoothstep(reach, reach + 0.38, s));
            const double h = smoothstep(-0.22, 0.18, u) * (1.0 - smoothstep(1.08, 1.38, u));
            double alpha = EYESHADOW_PEAK * v * h * (0.62 + 0.38 * smoothstep(0.1, 0.95, u));
            // A soft smudge under the outer third of the lower lash line.
            const double below = py - lowerLid(std::clamp(px, outer.x, inner.x));
            const double smudge = smoothstep(2.0, 5.0, below) *
                                  (1.0 - smoothstep(6.0, 13.0, below)) * smoothstep(0.55, 0.9, u) *
                                  (1.0 - smoothstep(1.0, 1.2, u));
            alpha = std::max(alpha, 0.32 * smudge);
            a.at<float>(y, x) = static_cast<float>(alpha);
        }
    }
    cv::GaussianBlur(a, a, cv::Size(0, 0), 1.6);
    a = a.mul(grain(EYESHADOW_W, EYESHADOW_H, GRAIN, rng));
    // The blur must not spill into the eye opening: clear everything between the lids again.
    for (int y = 0; y < EYESHADOW_H; ++y) {
        for (int x = 0; x < EYESHADOW_W; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (px > outer.x - 2 && px < inner.x + 2) {
                const double cx = std::clamp(px, outer.x, inner.x);
                const double above = lid(cx) - py, under = py - lowerLid(cx);
                const double keep =
                    std::max(smoothstep(0.0, 2.5, above), smoothstep(1.5, 3.0, under));
                a.at<float>(y, x) *= static_cast<float>(keep);
            }
        }
    }
    return a;
}

// Left eyebrow with its inner end at the middle of the right edge. The brow is built along a
// centre line from the head to the tail: the upper edge rises to a gentle arch about two thirds of
// the way out, then both edges close into a fine, slightly lifted point. A soft powder fill,
// densest along the lower edge of the body, carries fine strokes of varying strength that stand up
// at the head and sweep outward along the body; every edge is feathered, so nothing reads as an
// outline.
cv::Mat makeEyebrow(const DesignFace& f, Rng& rng) {
    const double s = EYEBROW_LENGTH_MEASURE / wholeDistance(f.p[24], f.p[21]);
    const Pt head{EYEBROW_W - 2.0, EYEBROW_H / 2.0};
    const double tailX = EYEBROW_W - (f.p[24].x - f.p[21].x) * s + 2.0;
    const double length = head.x - tailX;
    // Centre line and half thickness along u (0 head, 1 tail), in texture pixels.
    auto centre = [&](double u) {
        const double arch = -5.5 * std::sin(CV_PI * std::min(u / 0.66, 1.0) * 0.5);
        const double drop = 8.5 * smoothstep(0.62, 1.0, u) - 1.5 * smoothstep(0.9, 1.0, u);
        return head.y + 1.0 + arch + drop;
    };
    auto halfWidth = [&](double u) {
        const double swell = 7.2 + 0.8 * smoothstep(0.0, 0.2, u);
        const double taper = std::pow(1.0 - smoothstep(0.45, 1.0, u), 1.25);
        return std::max(0.35, swell * (0.2 + 0.8 * taper));
    };
    // Position of a pixel relative to the brow: u along it, v across it (-1 top edge, +1 bottom).
    auto frame = [&](double px, double py, double& u, double& v) {
        u = (head.x - px) / length;
        const double uc = std::clamp(u, 0.0, 1.0);
        v = (py - centre(uc)) / halfWidth(uc);
    };

    cv::Mat fill(EYEBROW_H, EYEBROW_W, CV_32F);
    for (int y = 0; y < EYEBROW_H; ++y) {
        for (int x = 0; x < EYEBROW_W; ++x) {
            double u = 0, v = 0;
            frame(x + 0.5, y + 0.5, u, v);
            const double across = (1.0 - smoothstep(0.55, 1.25, std::abs(v))) *
                                  (0.35 + 0.65 * smoothstep(-1.0, 0.55, v));
            const double headFade = 0.2 + 0.8 * smoothstep(0.0, 0.3, u);
            const double ends = smoothstep(-0.03, 0.06, u) * (1.0 - smoothstep(0.93, 1.02, u));
            fill.at<float>(y, x) = static_cast<float>(across * headFade * ends);
        }
    }
    cv::GaussianBlur(fill, fill, cv::Size(0, 0), 1.1);

    // Hairs: thin strokes rooted where the brow is dense, standing up and leaning outward at the
    // head, turning to lie along the brow through the body; upper ones lean down, lower ones up.
    cv::Mat hairs = cv::Mat::zeros(EYEBROW_H * SUPERSAMPLE, EYEBROW_W * SUPERSAMPLE, CV_8U);
    int drawn = 0;
    for (int attempt = 0; drawn < EYEBROW_HAIRS && attempt < EYEBROW_HAIRS * 40; ++attempt) {
        const Pt root{rng.uniform(tailX, head.x + 1.0), rng.uniform(0.0, EYEBROW_H)};
        double u = 0, v = 0;
        frame(root.x, root.y, u, v);
        const double keep = (1.0 - smoothstep(0.7, 1.05, std::abs(v))) *
                            (0.45 + 0.55 * smoothstep(-1.0, 0.5, v)) * smoothstep(-0.02, 0.05, u) *
                            (1.0 - smoothstep(0.9, 1.0, u));
        if (rng.uniform(0.0, 1.0) >= keep) continue;
        const double turn = smoothstep(0.04, 0.3, u); // 0 upright head hairs, 1 body hairs
        const double slope = (centre(std::min(u + 0.02, 1.0)) - centre(u)) / (0.02 * length);
        double angle = 180.0 - std::atan(slope) * 180.0 / CV_PI; // degrees, 180 = outward
        angle = (1.0 - turn) * 112.0 + turn * angle;
        angle += turn * (v < 0 ? -10.0 : 12.0) * std::min(1.0, std::abs(v));
        angle += rng.uniform(-8.0, 8.0);
        const double len =
            rng.uniform(4.5, 8.0) * (1.0 - 0.45 * smoothstep(0.5, 1.0, u)) * (0.75 + 0.25 * turn);
        const double rad = angle * CV_PI / 180.0;
        const Pt tip = root + Pt{std::cos(rad), -std::sin(rad)} * len;
        const int shade = static_cast<int>(rng.uniform(90.0, 255.0));
        cv::line(hairs, ssPoint(root), ssPoint(tip), cv::Scalar(shade),
                 static_cast<int>(rng.uniform(2.0, 4.0)), cv::LINE_AA);
        ++drawn;
    }
    cv::Mat strokes;
    cv::resize(hairs, strokes, cv::Size(EYEBROW_W, EYEBROW_H), 0, 0, cv::INTER_AREA);
    strokes.convertTo(strokes, CV_32F, 1.0 / 255.0);
    cv::GaussianBlur(strokes, strokes, cv::Size(0, 0), 0.45);

    cv::Mat a(EYEBROW_H, EYEBROW_W, CV_32F);
    for (int y = 0; y < EYEBROW_H; ++y) {
        for (int x = 0; x < EYEBROW_W; ++x) {
            double u = 0, v = 0;
            frame(x + 0.5, y + 0.5, u, v);
            // Strokes fade out past the edges and at the ends, leaving only a few stray tips.
            const double reach = (1.0 - smoothstep(0.8, 1.5, std::abs(v))) *
                                 smoothstep(-0.04, 0.04, u) * (1.0 - smoothstep(0.95, 1.03, u));
            const double base = EYEBROW_BASE * fill.at<float>(y, x);
            const double hair = std::min(1.0, 1.15 * strokes.at<float>(y, x)) * reach *
                                (0.55 + 0.45 * smoothstep(-0.9, 0.4, v)) *
                                (0.6 + 0.4 * smoothstep(0.0, 0.25, u));
            a.at<float>(y, x) =
                static_cast<float>(EYEBROW_PEAK * (1.0 - (1.0 - base) * (1.0 - hair)));
        }
    }
    return a;
}

// Left-cheek blush, centred on the texture: a diffuse wash from the apple of the cheek swept up
// and out along the cheekbone toward the temple. It falls off over its whole extent and reaches
// nothing well inside the texture, before the lower eyelid, the nose and the lips, so the cheek
// reads flushed rather than painted and no edge shows anywhere.
cv::Mat makeBlush(const DesignFace& f, Rng& rng) {
    const double sx = BLUSH_WIDTH_MEASURE / wholeDistance(f.p[1], f.p[39]);
    const double sy = BLUSH_HEIGHT_MEASURE / wholeDistance(f.p[27], f.p[48]);
    const Pt centre = mid(f.p[2], f.p[39]);
    auto tex = [&](Pt p) {
        return Pt{BLUSH_W / 2.0 + (p.x - centre.x) * sx, BLUSH_H / 2.0 + (p.y - centre.y) * sy};
    };
    // The wash starts on the apple, below the outer half of the eye, and spreads toward the temple.
    const Pt eye = tex(f.p[31]), contour = tex(f.p[1]);
    const Pt apple{0.55 * eye.x + 0.45 * contour.x + 36.0, BLUSH_H * 0.44};
    const double angle = BLUSH_SWEEP_DEGREES * CV_PI / 180.0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // Reach of the wash toward the temple, toward the mouth corner and across the cheekbone; all
    // of it stays inside the texture, which the wash never touches.
    const double reachUp = 175.0, reachDown = 120.0, reachAcross = 80.0;
    cv::Mat a(BLUSH_H, BLUSH_W, CV_32F);
    for (int y = 0; y < BLUSH_H; ++y) {
        for (int x = 0; x < BLUSH_W; ++x) {
            const double dx = x + 0.5 - apple.x, dy = y + 0.5 - apple.y;
            const double along = -dx * ca - dy * sa; // > 0 toward the temple
            const double across = dx * sa - dy * ca;
            const double ax = along / (along > 0 ? reachUp : reachDown), ay = across / reachAcross;
            const double r = std::min(1.0, std::sqrt(ax * ax + ay * ay));
            // A raised cosine: flat at the apple, no slope at the rim, so no edge shows.
            const double alpha = BLUSH_PEAK * std::pow(0.5 + 0.5 * std::cos(CV_PI * r), 0.8);
            a.at<float>(y, x) = static_cast<float>(alpha);
        }
    }
    cv::GaussianBlur(a, a, cv::Size(0, 0), 6.0);
    return a.mul(grain(BLUSH_W, BLUSH_H, GRAIN * 0.6, rng));
}

// The face area for foundation, centred as the renderer centres it: the face oval from the jaw to
// the forehead with feathered edges, open around the eyes and the lips, lighter over the brows
// and fading out above them before a hairline or a fringe.
cv::Mat makeFoundation(const DesignFace& f, Rng& rng) {
    const Pt c = mid(f.p[0], f.p[14]);
    const double sx = FOUNDATION_W / (1.1 * wholeDistance(f.p[0], f.p[14]));
    const double sy = FOUNDATION_H / (2.2 * wholeDistance(c, f.p[7]));
    auto tex = [&](Pt p) {
        return Pt{FOUNDATION_W / 2.0 + (p.x - c.x) * sx, FOUNDATION_H / 2.0 + (p.y - c.y) * sy};
    };
    // Face outline: the contour, drawn slightly inside, then the forehead up to below the
    // hairline (about 0.95 eye distances above the brows).
    const double browY = (f.p[23].y + f.p[17].y) / 2.0;
    const double eyeDist = f.p[33].x - f.p[28].x;
    const double foreheadTop = browY - 0.95 * eyeDist;
    std::vector<Pt> face;
    for (int i = 14; i >= 0; --i) face.push_back(tex(c + (f.p[i] - c) * 0.97));
    const double halfW = (f.p[14].x - f.p[0].x) / 2.0 * 0.97;
    for (int k = 1; k < 12; ++k) {
        const double th = CV_PI * k / 12.0; // from the left end over the forehead to the right
        const Pt p{c.x - halfW * std::cos(th) * (1.0 - 0.06 * std::sin(th)),
                   c.y - (c.y - foreheadTop) * std::sin(th)};
        face.push_back(tex(p));
    }
    cv::Mat a = polygonCoverage(FOUNDATION_W, FOUNDATION_H, smoothClosed(face, 4));
    cv::erode(a, a, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(13, 13)));
    cv::GaussianBlur(a, a, cv::Size(0, 0), 9.0);

    // Openings: each eye (an oval around its outline, a little larger), and the lips.
    cv::Mat holes = cv::Mat::zeros(FOUNDATION_H, FOUNDATION_W, CV_32F);
    for (int eye : {27, 32}) {
        const Pt outer = tex(f.p[eye]), inner = tex(f.p[eye + 2]);
        const Pt top = tex(f.p[eye + 1]), bottom = tex(f.p[eye + 3]);
        const Pt ctr = mid(outer, inner);
        const double rx = std::abs(inner.x - outer.x) / 2.0 + 7.0;
        const double ry = (bottom.y - top.y) / 2.0 + 6.0;
        std::vector<Pt> oval;
        for (int k = 0; k < 48; ++k) {
            const double th = 2.0 * CV_PI * k / 48.0;
            oval.push_back({ctr.x + rx * std::cos(th), mid(top, bottom).y + ry * std::sin(th)});
        }
        holes = cv::max(holes, polygonCoverage(FOUNDATION_W, FOUNDATION_H, oval));
    }
    std::vector<Pt> lips;
    const Pt lipCentre = tex(mid(f.p[51], f.p[57]));
    for (int i = 48; i < 60; ++i) {
        const Pt p = tex(f.p[i]);
        lips.push_back(lipCentre + (p - lipCentre) * 1.12);
    }
    holes = cv::max(holes, polygonCoverage(FOUNDATION_W, FOUNDATION_H, smoothClosed(lips, 6)));
    cv::GaussianBlur(holes, holes, cv::Size(0, 0), 4.0);
    holes = cv::min(holes * 1.6, 1.0);
    a = a.mul(1.0 - holes) * FOUNDATION_PEAK;

    // Forehead: full cover up to the brows, then a soft fade (rows of the texture, in face units).
    for (int y = 0; y < FOUNDATION_H; ++y) {
        const double faceY = c.y + (y + 0.5 - FOUNDATION_H / 2.0) / sy;
        const double above = (browY - faceY) / eyeDist;
        a.row(y) *= 1.0 - smoothstep(FOUNDATION_FADE_START, FOUNDATION_FADE_END, above);
    }
    // Brows: a generous band around each, since live brows sit and reach differently in the
    // texture's frame (longer toward the temple on many faces than on the design face).
    cv::Mat brows = cv::Mat::zeros(FOUNDATION_H, FOUNDATION_W, CV_32F);
    for (int side : {0, 1}) {
        const int outerEnd = side == 0 ? 21 : 15, innerEnd = side == 0 ? 24 : 18;
        const double dir = side == 0 ? 1.0 : -1.0; // toward the nose
        const double length = std::abs(f.p[innerEnd].x - f.p[outerEnd].x);
        const double x0 = f.p[outerEnd].x - dir * 0.6 * length;
        const double x1 = f.p[innerEnd].x + dir * 0.2 * length;
        const double y0 = browY - 0.1 * eyeDist;
        const double y1 = std::max(f.p[outerEnd].y, f.p[innerEnd].y) + 0.1 * eyeDist;
        const std::vector<Pt> band{tex({x0, y0}), tex({x1, y0}), tex({x1, y1}), tex({x0, y1})};
        brows = cv::max(brows, polygonCoverage(FOUNDATION_W, FOUNDATION_H, band));
    }
    cv::GaussianBlur(brows, brows, cv::Size(0, 0), 6.0);
    a = a.mul(1.0 - brows * FOUNDATION_BROW_CLEAR);
    return a.mul(grain(FOUNDATION_W, FOUNDATION_H, GRAIN * 0.6, rng));
}

// Preview: a plain drawing of the design face with every texture placed and tinted as the
// renderers place them, for looking at the result.
void compositeTinted(cv::Mat& canvas, const cv::Mat& alpha, const cv::Matx23d& m, cv::Vec3d bgr,
                     double opacity) {
    cv::Mat warped;
    cv::warpAffine(alpha, warped, m, canvas.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    for (int y = 0; y < canvas.rows; ++y) {
        for (int x = 0; x < canvas.cols; ++x) {
            const double k = warped.at<float>(y, x) * opacity;
            cv::Vec3b& px = canvas.at<cv::Vec3b>(y, x);
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = cv::saturate_cast<uint8_t>(px[ch] * (1.0 - k) + bgr[ch] * k);
        }
    }
}

// Texture pixel to face space: scale, then turn (level face: none), then move to the anchor.
cv::Matx23d placement(Pt anchor, double scaleX, double scaleY, Pt texOrigin) {
    return {scaleX, 0, anchor.x - scaleX * texOrigin.x, 0, scaleY, anchor.y - scaleY * texOrigin.y};
}

void writePreview(const std::string& path, const DesignFace& f, const cv::Mat& shadow,
                  const cv::Mat& brow, const cv::Mat& blush, const cv::Mat& foundation) {
    cv::Mat canvas(640, 480, CV_8UC3, cv::Scalar(150, 150, 150));
    std::vector<cv::Point> face;
    for (int i = 0; i <= 14; ++i)
        face.emplace_back(static_cast<int>(f.p[i].x), static_cast<int>(f.p[i].y));
    cv::ellipse(canvas, cv::Point(240, 290), cv::Size(140, 170), 0, 180, 360,
                cv::Scalar(140, 170, 215), cv::FILLED);
    cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{face}, cv::Scalar(140, 170, 215));
    cv::ellipse(canvas, cv::Point(240, 130), cv::Size(150, 70), 0, 180, 360, cv::Scalar(40, 50, 70),
                cv::FILLED);
    for (int eye : {27, 32}) {
        const Pt ctr = mid(f.p[eye], f.p[eye + 2]);
        cv::ellipse(canvas, cv::Point(int(ctr.x), int(ctr.y)),
                    cv::Size(int(std::abs(f.p[eye + 2].x - f.p[eye].x) / 2), 11), 0, 0, 360,
                    cv::Scalar(245, 245, 245), cv::FILLED);
        cv::circle(canvas, cv::Point(int(ctr.x), int(ctr.y)), 9, cv::Scalar(60, 80, 90),
                   cv::FILLED);
    }
    std::vector<cv::Point> lips;
    for (int i = 48; i < 60; ++i)
        lips.emplace_back(static_cast<int>(f.p[i].x), static_cast<int>(f.p[i].y));
    cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{lips}, cv::Scalar(110, 110, 190));

    const Pt c = mid(f.p[0], f.p[14]);
    const double fw = 1.1 * wholeDistance(f.p[0], f.p[14]), fh = 2.2 * wholeDistance(c, f.p[7]);
    compositeTinted(canvas, foundation,
                    placement(c, fw / FOUNDATION_W, fh / FOUNDATION_H,
                              {FOUNDATION_W / 2.0, FOUNDATION_H / 2.0}),
                    {120, 160, 225}, 1.0 / 1.5);
    const Pt blushCentre{BLUSH_W / 2.0, BLUSH_H / 2.0};
    const double bsy = wholeDistance(f.p[27], f.p[48]) / BLUSH_HEIGHT_MEASURE;
    compositeTinted(canvas, blush,
                    placement(mid(f.p[2], f.p[39]),
                              wholeDistance(f.p[1], f.p[39]) / BLUSH_WIDTH_MEASURE, bsy,
                              blushCentre),
                    {120, 90, 230}, 1.0 / 1.75);
    compositeTinted(canvas, blush,
                    placement(mid(f.p[12], f.p[43]),
                              -wholeDistance(f.p[13], f.p[43]) / BLUSH_WIDTH_MEASURE, bsy,
                              blushCentre),
                    {120, 90, 230}, 1.0 / 1.75);
    const double esx = 1.25 * wholeDistance(f.p[29], f.p[21]) / EYESHADOW_WIDTH_MEASURE;
    const double esy = 1.5 * wholeDistance(f.p[25], f.p[27]) / EYESHADOW_HEIGHT_MEASURE;
    const Pt shadowAnchor{EYESHADOW_ANCHOR_X, EYESHADOW_ANCHOR_Y};
    compositeTinted(canvas, shadow, placement(f.p[29], esx, esy, shadowAnchor), {140, 60, 110},
                    1.0 / 2.5);
    compositeTinted(canvas, shadow, placement(f.p[34], -esx, esy, shadowAnchor), {140, 60, 110},
                    1.0 / 2.5);
    const double bs = wholeDistance(f.p[24], f.p[21]) / EYEBROW_LENGTH_MEASURE;
    const Pt browAnchor{double(EYEBROW_W), EYEBROW_H / 2.0};
    compositeTinted(canvas, brow, placement(f.p[24], bs, bs, browAnchor), {30, 45, 70}, 1.0 / 1.5);
    compositeTinted(canvas, brow, placement(f.p[18], -bs, bs, browAnchor), {30, 45, 70}, 1.0 / 1.5);
    cv::imwrite(path, canvas);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s <output folder> [--preview <file.png>]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const DesignFace face;
    Rng shadowRng(EYESHADOW_SEED), browRng(EYEBROW_SEED), blushRng(BLUSH_SEED);
    Rng foundationRng(FOUNDATION_SEED);
    const cv::Mat shadow = makeEyeshadow(face, shadowRng);
    const cv::Mat brow = makeEyebrow(face, browRng);
    const cv::Mat blush = makeBlush(face, blushRng);
    const cv::Mat foundation = makeFoundation(face, foundationRng);
    bool ok = writeTexture(out + "/eyeshadow.png", shadow);
    ok = writeTexture(out + "/eyebrow.png", brow) && ok;
    ok = writeTexture(out + "/blush.png", blush) && ok;
    ok = writeTexture(out + "/foundation.png", foundation) && ok;
    if (argc == 4 && std::string(argv[2]) == "--preview")
        writePreview(argv[3], face, shadow, brow, blush, foundation);
    return ok ? 0 : 1;
}
