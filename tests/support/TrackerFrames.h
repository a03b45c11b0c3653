#pragma once
// Tracker frames made from pictures: an upright portrait centre-cropped to the frame's aspect and
// scaled to it, in Cairo ARGB32 byte order (B, G, R, A).

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/face/FaceTracker.h"

namespace veluna::test {

inline const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
inline const char* COFFEE = "/usr/lib/python3/dist-packages/skimage/data/coffee.png";

// Where the centre crop of a w0 x h0 picture for a w x h frame starts, and its scale.
struct CropMap {
    double x0, y0, scale;
    double x(double px) const { return (px - x0) * scale; }
    double y(double py) const { return (py - y0) * scale; }
};

inline CropMap cropMap(int w0, int h0, int w, int h) {
    const double scale = std::max(double(w) / w0, double(h) / h0);
    return {(w0 - w / scale) / 2, (h0 - h / scale) / 2, scale};
}

inline cv::Mat frameFromPicture(const cv::Mat& bgr, int w, int h) {
    const CropMap m = cropMap(bgr.cols, bgr.rows, w, h);
    const cv::Rect roi(int(std::lround(m.x0)), int(std::lround(m.y0)),
                       int(std::lround(w / m.scale)), int(std::lround(h / m.scale)));
    cv::Mat scaled, out;
    cv::resize(bgr(roi), scaled, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::cvtColor(scaled, out, cv::COLOR_BGR2BGRA);
    return out;
}

inline cv::Mat loadFrame(const std::string& path, int w, int h) {
    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty()) return {};
    return frameFromPicture(bgr, w, h);
}

inline TrackerImage imageOf(const cv::Mat& bgra) {
    return {bgra.data, bgra.cols, bgra.rows, static_cast<int>(bgra.step),
            TrackerImage::Format::Argb32};
}

} // namespace veluna::test
