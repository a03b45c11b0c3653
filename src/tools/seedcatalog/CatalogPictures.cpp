#include "tools/seedcatalog/CatalogPictures.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace veluna::catalog {

namespace {

cv::Scalar bgr(std::uint32_t rgb, double gain = 1.0) {
    auto c = [&](int shift) { return std::clamp(((rgb >> shift) & 0xFF) * gain, 0.0, 255.0); };
    return cv::Scalar(c(0), c(8), c(16));
}

// Draws a product of the given type in a square canvas of side n.
void drawProduct(cv::Mat& img, int type, std::uint32_t color, int n) {
    const cv::Scalar shade = bgr(color);
    const cv::Scalar dark = bgr(color, 0.7);
    const cv::Scalar light = bgr(color, 1.25);
    const cv::Scalar casing(48, 44, 42);
    const cv::Scalar metal(170, 178, 186);
    const int aa = cv::LINE_AA;
    auto p = [n](double fx, double fy) { return cv::Point(int(fx * n), int(fy * n)); };
    switch (type) {
    case TYPE_LIPSTICK: {
        cv::rectangle(img, p(0.34, 0.58), p(0.66, 0.92), casing, cv::FILLED, aa);
        cv::rectangle(img, p(0.37, 0.44), p(0.63, 0.60), metal, cv::FILLED, aa);
        std::vector<cv::Point> bullet = {p(0.40, 0.46), p(0.40, 0.22), p(0.60, 0.10),
                                         p(0.60, 0.46)};
        cv::fillConvexPoly(img, bullet, shade, aa);
        cv::line(img, p(0.44, 0.22), p(0.44, 0.42), light, std::max(1, n / 60), aa);
        break;
    }
    case TYPE_LIPGLOSS: {
        cv::rectangle(img, p(0.40, 0.08), p(0.60, 0.34), casing, cv::FILLED, aa);
        cv::rectangle(img, p(0.38, 0.34), p(0.62, 0.92), cv::Scalar(230, 230, 230), cv::FILLED, aa);
        cv::rectangle(img, p(0.41, 0.37), p(0.59, 0.89), shade, cv::FILLED, aa);
        cv::line(img, p(0.45, 0.40), p(0.45, 0.86), light, std::max(1, n / 50), aa);
        break;
    }
    case TYPE_EYEBROWS: {
        std::vector<cv::Point> body = {p(0.18, 0.86), p(0.72, 0.32), p(0.80, 0.40), p(0.26, 0.94)};
        cv::fillConvexPoly(img, body, casing, aa);
        std::vector<cv::Point> tip = {p(0.72, 0.32), p(0.88, 0.16), p(0.80, 0.40)};
        cv::fillConvexPoly(img, tip, bgr(0xE8C9A0), aa);
        std::vector<cv::Point> lead = {p(0.83, 0.21), p(0.88, 0.16), p(0.85, 0.25)};
        cv::fillConvexPoly(img, lead, shade, aa);
        cv::rectangle(img, p(0.10, 0.80), p(0.22, 0.84), shade, cv::FILLED, aa);
        break;
    }
    case TYPE_FOUNDATION: {
        cv::rectangle(img, p(0.42, 0.08), p(0.58, 0.26), casing, cv::FILLED, aa);
        cv::rectangle(img, p(0.30, 0.26), p(0.70, 0.92), cv::Scalar(235, 235, 235), cv::FILLED, aa);
        cv::rectangle(img, p(0.33, 0.40), p(0.67, 0.89), shade, cv::FILLED, aa);
        cv::rectangle(img, p(0.36, 0.30), p(0.64, 0.36), dark, cv::FILLED, aa);
        break;
    }
    default: { // eyeshadow, blush, bronzer: a round compact with its pan
        cv::circle(img, p(0.5, 0.5), int(0.42 * n), casing, cv::FILLED, aa);
        cv::circle(img, p(0.5, 0.5), int(0.34 * n), metal, cv::FILLED, aa);
        cv::circle(img, p(0.5, 0.5), int(0.31 * n), shade, cv::FILLED, aa);
        cv::ellipse(img, p(0.42, 0.40), cv::Size(int(0.12 * n), int(0.06 * n)), -30, 0, 360, light,
                    cv::FILLED, aa);
        break;
    }
    }
}

std::vector<std::uint8_t> encode(const cv::Mat& img, const char* ext) {
    std::vector<std::uint8_t> out;
    cv::imencode(ext, img, out);
    return out;
}

} // namespace

std::vector<std::uint8_t> CatalogPictures::shadePicture(int productType, std::uint32_t color,
                                                        PictureVariant variant) {
    const int n = PRODUCT_SIZE;
    cv::Mat img(n, n, CV_8UC3, cv::Scalar(250, 250, 250));
    if (variant == PictureVariant::ALTERNATIVE ||
        variant == PictureVariant::ALTERNATIVE_THUMBNAIL) {
        std::vector<cv::Point> smear = {{40, 150}, {70, 80},   {150, 50},
                                        {205, 85}, {190, 160}, {120, 200}};
        cv::fillPoly(img, std::vector<std::vector<cv::Point>>{smear}, bgr(color), cv::LINE_AA);
        cv::ellipse(img, cv::Point(110, 100), cv::Size(40, 14), -20, 0, 360, bgr(color, 1.2),
                    cv::FILLED, cv::LINE_AA);
    } else {
        drawProduct(img, productType, color, n);
    }
    if (variant == PictureVariant::THUMBNAIL || variant == PictureVariant::ALTERNATIVE_THUMBNAIL) {
        cv::Mat small;
        cv::resize(img, small, cv::Size(THUMBNAIL_SIZE, THUMBNAIL_SIZE), 0, 0, cv::INTER_AREA);
        return encode(small, ".png");
    }
    return encode(img, ".png");
}

std::vector<std::uint8_t> CatalogPictures::panelPicture(const FeaturedPanel& panel) {
    const std::string& hex = panel.hex;
    std::uint32_t color = 0;
    if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0) {
        color = static_cast<std::uint32_t>(std::strtoul(hex.c_str() + 2, nullptr, 16));
    } else {
        color = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 10));
    }
    color &= 0xFFFFFF;
    cv::Mat img(PANEL_HEIGHT, PANEL_WIDTH, CV_8UC3);
    for (int y = 0; y < PANEL_HEIGHT; ++y) {
        double t = double(y) / PANEL_HEIGHT;
        img.row(y).setTo(bgr(color, 0.45 + 0.75 * t) * 0.5 + cv::Scalar(120, 120, 120) * (1 - t));
    }
    cv::circle(img, cv::Point(PANEL_WIDTH / 2, PANEL_HEIGHT / 2), 330, cv::Scalar(250, 250, 250),
               cv::FILLED, cv::LINE_AA);
    cv::Mat product(560, 560, CV_8UC3, cv::Scalar(250, 250, 250));
    drawProduct(product, panel.types, color, 560);
    cv::Mat mask;
    cv::inRange(product, cv::Scalar(250, 250, 250), cv::Scalar(250, 250, 250), mask);
    cv::bitwise_not(mask, mask);
    product.copyTo(img(cv::Rect((PANEL_WIDTH - 560) / 2, (PANEL_HEIGHT - 560) / 2, 560, 560)),
                   mask);
    return encode(img, ".jpg");
}

} // namespace veluna::catalog
