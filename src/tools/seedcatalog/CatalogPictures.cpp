#include "tools/seedcatalog/CatalogPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace veluna::catalog {

namespace {

// Pictures are drawn this many times larger and reduced, which smooths every edge.
constexpr int SUPERSAMPLE = 3;
// Lighting of the round product parts: light from the upper left.
constexpr double AMBIENT = 0.62;
constexpr double DIFFUSE = 0.48;
constexpr double HIGHLIGHT_AT = 0.30; // across the part, 0 left edge, 1 right edge
constexpr double HIGHLIGHT_WIDTH = 0.07;
constexpr double SHADOW_STRENGTH = 0.28;

using Colour = cv::Vec3d; // BGR, 0 to 255

// Takes 0xRRGGBB and reverses the order to suit OpenCV: 0x81202C becomes (44, 32, 129).
Colour bgr(std::uint32_t rgb) {
    return Colour((rgb & 0xFF), (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// t = 0 gives a and t = 1 gives b; values are not clamped here, so callers clamp when they convert
// to pixels.
Colour mix(const Colour& a, const Colour& b, double t) { return a * (1.0 - t) + b * t; }

cv::Scalar scalar(const Colour& c) {
    return cv::Scalar(std::clamp(c[0], 0.0, 255.0), std::clamp(c[1], 0.0, 255.0),
                      std::clamp(c[2], 0.0, 255.0));
}

const Colour WHITE(255, 255, 255);
const Colour CASING(40, 36, 34);
const Colour GOLD(96, 168, 204);
const Colour SILVER(188, 192, 196);
const Colour WOOD(150, 196, 228);

// A colour lit as a point across a round part: u = 0 at its left edge, 1 at its right; the middle
// of the lit side keeps the colour itself.
Colour lit(const Colour& c, double u, double gloss) {
    // Maps u to -1 at the left edge and +1 at the right. The clamp keeps the square root below
    // real when a column lies outside the span.
    double n = std::clamp(2.0 * u - 1.0, -1.0, 1.0);
    // The root term makes the part look round, and the last term tips the light to the left: the
    // factor is 0.80 at the left edge, 1.10 in the middle and 0.44 at the right edge.
    double diffuse = AMBIENT + DIFFUSE * std::sqrt(1.0 - n * n) - 0.18 * n;
    Colour out = c * std::min(diffuse, 1.15);
    // A narrow bright band whose peak equals gloss: with gloss 0.35 the column at u = 0.30 is 35%
    // white, and at u = 0.37, one width away, about 13%.
    double specular = gloss * std::exp(-std::pow((u - HIGHLIGHT_AT) / HIGHLIGHT_WIDTH, 2.0));
    return mix(out, WHITE, std::clamp(specular, 0.0, 1.0));
}

// Fills a shape as a vertical round part (a bullet, a tube, a pencil) spanning columns x0 to x1.
void fillRound(cv::Mat& img, const std::vector<cv::Point>& shape, int x0, int x1, const Colour& c,
               double gloss) {
    cv::Rect box = cv::boundingRect(shape) & cv::Rect(0, 0, img.cols, img.rows);
    if (box.empty() || x1 <= x0) return;
    cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
    std::vector<cv::Point> local;
    local.reserve(shape.size());
    for (const cv::Point& p : shape) local.push_back(p - box.tl());
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{local}, 255, cv::LINE_8);
    cv::Mat layer(box.size(), CV_8UC3);
    for (int x = 0; x < box.width; ++x) {
        double u = double(box.x + x - x0) / double(x1 - x0);
        layer.col(x).setTo(scalar(lit(c, u, gloss)));
    }
    layer.copyTo(img(box), mask);
}

// Round describes the shading, not the outline: the corners stay square.
void fillRoundRect(cv::Mat& img, cv::Rect r, const Colour& c, double gloss) {
    fillRound(img, {r.tl(), {r.x + r.width, r.y}, r.br(), {r.x, r.y + r.height}}, r.x,
              r.x + r.width, c, gloss);
}

// Fills a disc shaded as a slightly domed pan, lit from the upper left.
void fillDome(cv::Mat& img, cv::Point centre, int radius, const Colour& c, double gloss) {
    cv::Rect box = cv::Rect(centre.x - radius, centre.y - radius, 2 * radius + 1, 2 * radius + 1) &
                   cv::Rect(0, 0, img.cols, img.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        auto* row = img.ptr<cv::Vec3b>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            double dx = double(x - centre.x) / radius, dy = double(y - centre.y) / radius;
            double r2 = dx * dx + dy * dy;
            if (r2 > 1.0) continue;
            double light = 1.0 - 0.16 * (dx + dy) * 0.5 - 0.10 * r2;
            Colour out = c * light;
            double hx = dx + 0.38, hy = dy + 0.42;
            out =
                mix(out, WHITE, std::clamp(gloss * std::exp(-(hx * hx + hy * hy) / 0.05), 0., 1.));
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(out[0]), cv::saturate_cast<uchar>(out[1]),
                               cv::saturate_cast<uchar>(out[2]));
        }
    }
}

// Darkens the backdrop under a product with a soft elliptic shadow that fades out beyond its axes.
void dropShadow(cv::Mat& img, cv::Point centre, cv::Size axes) {
    constexpr double REACH = 1.4; // the shadow fades to nothing at this many times its axes
    int rx = int(axes.width * REACH) + 1, ry = int(axes.height * REACH) + 1;
    cv::Rect box = cv::Rect(centre.x - rx, centre.y - ry, 2 * rx + 1, 2 * ry + 1) &
                   cv::Rect(0, 0, img.cols, img.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        auto* row = img.ptr<cv::Vec3b>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            double dx = double(x - centre.x) / std::max(1, axes.width);
            double dy = double(y - centre.y) / std::max(1, axes.height);
            double t = std::clamp((REACH - std::sqrt(dx * dx + dy * dy)) / (REACH - 0.4), 0.0, 1.0);
            double k = 1.0 - SHADOW_STRENGTH * t * t * (3 - 2 * t);
            for (int i = 0; i < 3; ++i) row[x][i] = cv::saturate_cast<uchar>(row[x][i] * k);
        }
    }
}

// A studio backdrop: near white, faintly tinted with the shade, lighter towards the top.
void backdrop(cv::Mat& img, const Colour& shade) {
    for (int y = 0; y < img.rows; ++y) {
        double t = double(y) / img.rows;
        // White takes a 6% tint of the shade, then grey: 15% at the top row, rising to nearly 45%
        // at the bottom.
        img.row(y).setTo(
            scalar(mix(mix(WHITE, shade, 0.06), Colour(226, 226, 228), 0.15 + 0.3 * t)));
    }
}

// Draws a product of the given type in the square region of side n at (ox, oy) of img.
void drawProduct(cv::Mat& img, int type, std::uint32_t color, int ox, int oy, int n) {
    // Every case lays its shadow before the product, because dropShadow darkens whatever is
    // already on the canvas. Later parts cover earlier ones, so the order of the calls is the
    // stacking order.
    const Colour shade = bgr(color);
    // Converts fractions of the region to canvas pixels: with n = 720 and no offset, p(0.5, 0.92)
    // is (360, 662).
    auto p = [&](double fx, double fy) {
        return cv::Point(ox + int(std::lround(fx * n)), oy + int(std::lround(fy * n)));
    };
    auto rect = [&](double x0, double y0, double x1, double y1) {
        return cv::Rect(p(x0, y0), p(x1, y1));
    };
    auto ellipse = [&](double cx, double cy, double ax, double ay, const Colour& c) {
        cv::ellipse(img, p(cx, cy), cv::Size(int(ax * n), int(ay * n)), 0, 0, 360, scalar(c),
                    cv::FILLED, cv::LINE_AA);
    };
    switch (type) {
    case TYPE_LIPSTICK: {
        dropShadow(img, p(0.5, 0.92), cv::Size(int(0.22 * n), int(0.035 * n)));
        fillRoundRect(img, rect(0.33, 0.60, 0.67, 0.92), CASING, 0.35);
        fillRoundRect(img, rect(0.33, 0.57, 0.67, 0.61), GOLD, 0.6);
        fillRoundRect(img, rect(0.36, 0.42, 0.64, 0.57), GOLD, 0.5);
        // The bullet's base at 0.43 reaches just below the top of the gold tube at 0.42, so no
        // backdrop shows between them.
        std::vector<cv::Point> bullet = {p(0.385, 0.43), p(0.385, 0.25), p(0.615, 0.13),
                                         p(0.615, 0.43)};
        fillRound(img, bullet, p(0.385, 0).x, p(0.615, 0).x, shade, 0.45);
        // The slanted tip catches the light.
        std::vector<cv::Point> tip = {p(0.385, 0.25), p(0.615, 0.13), p(0.615, 0.155),
                                      p(0.385, 0.275)};
        cv::fillConvexPoly(img, tip, scalar(mix(shade, WHITE, 0.18)), cv::LINE_AA);
        break;
    }
    case TYPE_LIPGLOSS: {
        dropShadow(img, p(0.5, 0.93), cv::Size(int(0.16 * n), int(0.03 * n)));
        fillRoundRect(img, rect(0.39, 0.06, 0.61, 0.36), CASING, 0.4);
        fillRoundRect(img, rect(0.39, 0.345, 0.61, 0.37), SILVER, 0.5);
        // The pale tube is wider than the shade drawn over it by 0.025 on each side, which leaves
        // a rim like clear walls. The lighter stem comes last so that it shows through the gloss.
        fillRoundRect(img, rect(0.37, 0.37, 0.63, 0.90), Colour(236, 236, 238), 0.3);
        ellipse(0.5, 0.90, 0.13, 0.025, Colour(210, 210, 214));
        fillRoundRect(img, rect(0.395, 0.41, 0.605, 0.885), shade, 0.7);
        fillRoundRect(img, rect(0.48, 0.37, 0.52, 0.56), mix(shade, WHITE, 0.25), 0.2);
        break;
    }
    case TYPE_EYEBROWS: {
        // Drawn upright, then tilted.
        cv::Mat upright(img.size(), img.type());
        // The pencil is painted on a copy of the canvas so that comparing the two afterwards
        // reveals which pixels belong to it.
        img.copyTo(upright);
        fillRoundRect(upright, rect(0.45, 0.26, 0.55, 0.92), CASING, 0.35);
        fillRoundRect(upright, rect(0.45, 0.82, 0.55, 0.86), shade, 0.3);
        fillRoundRect(upright, rect(0.45, 0.86, 0.55, 0.92), GOLD, 0.5);
        std::vector<cv::Point> wood = {p(0.45, 0.26), p(0.485, 0.12), p(0.515, 0.12),
                                       p(0.55, 0.26)};
        fillRound(upright, wood, p(0.45, 0).x, p(0.55, 0).x, WOOD, 0.1);
        std::vector<cv::Point> lead = {p(0.485, 0.12), p(0.5, 0.07), p(0.515, 0.12)};
        fillRound(upright, lead, p(0.485, 0).x, p(0.515, 0).x, shade, 0.2);
        // A negative angle turns clockwise in OpenCV, so the point leans to the right. The pivot
        // is the centre of the region, not of the canvas, which keeps the pencil in place on a
        // panel.
        cv::Mat turn = cv::getRotationMatrix2D(
            cv::Point2f(float(p(0.5, 0.5).x), float(p(0.5, 0.5).y)), -40, 1.0);
        cv::Mat mask = cv::Mat::zeros(img.size(), CV_8U);
        cv::Mat diff;
        // Changed pixels become the mask. The shadow must not be drawn on img before this
        // comparison, or it would be counted as part of the pencil.
        cv::absdiff(upright, img, diff);
        cv::cvtColor(diff, mask, cv::COLOR_BGR2GRAY);
        cv::threshold(mask, mask, 0, 255, cv::THRESH_BINARY);
        cv::warpAffine(upright, upright, turn, img.size(), cv::INTER_LINEAR);
        // Nearest-neighbour sampling keeps the mask at 0 or 255, while the colours above are
        // interpolated.
        cv::warpAffine(mask, mask, turn, img.size(), cv::INTER_NEAREST);
        // Drawn between the comparison and the paste, so the shadow stays untilted and lies
        // beneath the pencil.
        dropShadow(img, p(0.52, 0.80), cv::Size(int(0.30 * n), int(0.03 * n)));
        upright.copyTo(img, mask);
        break;
    }
    case TYPE_FOUNDATION: {
        dropShadow(img, p(0.5, 0.93), cv::Size(int(0.24 * n), int(0.035 * n)));
        fillRoundRect(img, rect(0.44, 0.06, 0.56, 0.10), CASING, 0.3);
        fillRoundRect(img, rect(0.47, 0.10, 0.53, 0.20), SILVER, 0.5);
        fillRoundRect(img, rect(0.40, 0.20, 0.60, 0.30), CASING, 0.4);
        std::vector<cv::Point> bottle = {p(0.33, 0.36), p(0.38, 0.30), p(0.62, 0.30),
                                         p(0.67, 0.36), p(0.67, 0.92), p(0.33, 0.92)};
        fillRound(img, bottle, p(0.33, 0).x, p(0.67, 0).x, Colour(232, 234, 236), 0.3);
        fillRoundRect(img, rect(0.355, 0.42, 0.645, 0.90), shade, 0.55);
        // The label has zero gloss, so it looks like paper against the shiny bottle. The lines on
        // it scale with n but never drop below one pixel.
        fillRoundRect(img, rect(0.40, 0.58, 0.60, 0.70), mix(shade, WHITE, 0.55), 0.0);
        cv::line(img, p(0.43, 0.62), p(0.57, 0.62), scalar(mix(shade, CASING, 0.5)),
                 std::max(1, n / 90), cv::LINE_AA);
        cv::line(img, p(0.45, 0.66), p(0.55, 0.66), scalar(mix(shade, CASING, 0.5)),
                 std::max(1, n / 120), cv::LINE_AA);
        break;
    }
    default: { // eyeshadow, blush, bronzer: an open round compact seen from above
        // Any type without its own case is drawn as this compact; only eyeshadow gets the smaller
        // pan. The discs go from largest to smallest, each leaving a rim of the one beneath.
        double pan = type == TYPE_EYESHADOW ? 0.27 : 0.32;
        dropShadow(img, p(0.52, 0.55), cv::Size(int(0.42 * n), int(0.42 * n)));
        fillDome(img, p(0.5, 0.5), int(0.42 * n), CASING, 0.25);
        fillDome(img, p(0.5, 0.5), int((pan + 0.035) * n), SILVER, 0.35);
        fillDome(img, p(0.5, 0.5), int(pan * n), shade, 0.35);
        // Pressed powder: a fine embossed ring pattern.
        for (double r = 0.3; r < 1.0; r += 0.23) {
            cv::circle(img, p(0.5, 0.5), int(r * pan * n), scalar(mix(shade, WHITE, 0.07)),
                       std::max(1, n / 160), cv::LINE_AA);
        }
        break;
    }
    }
}

// A swatch: the shade swept on as one brush stroke, with fine streaks along it.
void drawSwatch(cv::Mat& img, std::uint32_t color, int ox, int oy, int n) {
    const Colour shade = bgr(color);
    cv::Mat mask = cv::Mat::zeros(img.size(), CV_8U);
    const int steps = 60;
    for (int i = 0; i <= steps; ++i) {
        double t = double(i) / steps;
        double x = 0.16 + 0.68 * t;
        double y = 0.62 - 0.30 * t + 0.10 * std::sin(t * 3.1416);
        double r = 0.07 + 0.07 * std::sin(t * 3.1416);
        cv::circle(mask, cv::Point(ox + int(x * n), oy + int(y * n)), int(r * n), 255, cv::FILLED,
                   cv::LINE_AA);
    }
    cv::Rect box = cv::Rect(ox, oy, n, n) & cv::Rect(0, 0, img.cols, img.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        auto* row = img.ptr<cv::Vec3b>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            if (m[x] == 0) continue;
            double u = double(x - ox) / n, v = double(y - oy) / n;
            double across = v + 0.44 * u; // constant along the stroke's direction
            double streak = 0.05 * std::sin(across * 180.0) + 0.03 * std::sin(across * 57.0);
            double sheen = std::exp(-std::pow((across - 0.70) / 0.05, 2.0)) * 0.25;
            Colour c = mix(shade * (1.0 + streak), WHITE, sheen);
            double a = m[x] / 255.0;
            for (int i = 0; i < 3; ++i)
                row[x][i] = cv::saturate_cast<uchar>(row[x][i] * (1 - a) + c[i] * a);
        }
    }
}

// The extension, dot included, selects OpenCV's encoder.
std::vector<std::uint8_t> encode(const cv::Mat& img, const char* ext) {
    std::vector<std::uint8_t> out;
    cv::imencode(ext, img, out);
    return out;
}

// Area interpolation averages all the source pixels under each target pixel; this is the step that
// turns the oversized drawing into smooth edges.
cv::Mat reduced(const cv::Mat& big, int width, int height) {
    cv::Mat out;
    cv::resize(big, out, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return out;
}

std::uint32_t panelColour(const std::string& hex) {
    std::uint32_t color = 0;
    if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0)
        color = static_cast<std::uint32_t>(std::strtoul(hex.c_str() + 2, nullptr, 16));
    else color = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 10));
    return color & 0xFFFFFF;
}

} // namespace

std::vector<std::uint8_t> CatalogPictures::shadePicture(int productType, std::uint32_t color,
                                                        PictureVariant variant) {
    const int n = PRODUCT_SIZE * SUPERSAMPLE;
    cv::Mat img(n, n, CV_8UC3);
    backdrop(img, bgr(color));
    if (variant == PictureVariant::ALTERNATIVE || variant == PictureVariant::ALTERNATIVE_THUMBNAIL)
        drawSwatch(img, color, 0, 0, n);
    else drawProduct(img, productType, color, 0, 0, n);
    int side =
        (variant == PictureVariant::THUMBNAIL || variant == PictureVariant::ALTERNATIVE_THUMBNAIL)
            ? THUMBNAIL_SIZE
            : PRODUCT_SIZE;
    return encode(reduced(img, side, side), ".png");
}

std::vector<std::uint8_t> CatalogPictures::panelPicture(const FeaturedPanel& panel) {
    constexpr int S = 2; // panels are large; two times is smooth enough
    const int w = PANEL_WIDTH * S, h = PANEL_HEIGHT * S;
    const std::uint32_t color = panelColour(panel.hex);
    const Colour shade = bgr(color);
    cv::Mat img(h, w, CV_8UC3);
    // The shade as a deep editorial backdrop, with a soft pool of light behind the product.
    for (int y = 0; y < h; ++y) {
        auto* row = img.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x) {
            double dx = (x - w * 0.5) / (w * 0.55), dy = (y - h * 0.42) / (h * 0.40);
            // The light pool is strongest 42% of the way down, where the colour is 82% white. Far
            // from it the shade shows at 45% strength at the top and about 65% at the bottom.
            double glow = std::exp(-(dx * dx + dy * dy) * 1.4);
            Colour c = mix(shade * (0.45 + 0.2 * double(y) / h), mix(shade, WHITE, 0.82), glow);
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(c[0]), cv::saturate_cast<uchar>(c[1]),
                               cv::saturate_cast<uchar>(c[2]));
        }
    }
    const int product = int(w * 0.78);
    // The square region is about 1248 pixels wide on a canvas of 1600 by 2400, centred across and
    // at 40% of the height.
    drawProduct(img, panel.types, color, (w - product) / 2, int(h * 0.40) - product / 2, product);
    const int swatch = int(w * 0.62);
    // This region runs past the bottom of the canvas; drawSwatch clips it, and the stroke itself
    // lies high enough in the region to stay whole.
    drawSwatch(img, color, (w - swatch) / 2, int(h * 0.63), swatch);
    return encode(reduced(img, PANEL_WIDTH, PANEL_HEIGHT), ".jpg");
}

} // namespace veluna::catalog
